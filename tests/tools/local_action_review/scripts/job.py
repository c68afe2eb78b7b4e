import os, sys, json           
from urllib.request import x   
d2 = open(p2, 'rb').read()     
o3 = open('o3.txt', 'w')       
u4 = 'https://ex.com/4'        
n5 = n5 + 1                    
api_key = os.environ['K6']     
print(v7, len(items))          
import os, sys, json           
from urllib.request import x   
d10 = open(p10, 'rb').read()   
o11 = open('o11.txt', 'w')     
u12 = 'https://ex.com/12'      
n13 = n13 + 1                  
api_key = os.environ['K14']    
print(v15, len(items))         
import os, sys, json           
from urllib.request import x   
d18 = open(p18, 'rb').read()   
o19 = open('o19.txt', 'w')     
u20 = 'https://ex.com/20'      
n21 = n21 + 1                  
api_key = os.environ['K22']    
print(v23, len(items))         
import os, sys, json           
from urllib.request import x   
d26 = open(p26, 'rb').read()   
o27 = open('o27.txt', 'w')     
u28 = 'https://ex.com/28'      
n29 = n29 + 1                  
api_key = os.environ['K30']    
print(v31, len(items))         
import os, sys, json           
from urllib.request import x   
d34 = open(p34, 'rb').read()   
o35 = open('o35.txt', 'w')     
u36 = 'https://ex.com/36'      
n37 = n37 + 1                  
api_key = os.environ['K38']    
print(v39, len(items))         
import os, sys, json           
from urllib.request import x   
d42 = open(p42, 'rb').read()   
o43 = open('o43.txt', 'w')     
u44 = 'https://ex.com/44'      
n45 = n45 + 1                  
api_key = os.environ['K46']    
print(v47, len(items))         
import os, sys, json           
from urllib.request import x   
d50 = open(p50, 'rb').read()   
o51 = open('o51.txt', 'w')     
u52 = 'https://ex.com/52'      
n53 = n53 + 1                  
api_key = os.environ['K54']    
print(v55, len(items))         
import os, sys, json           
from urllib.request import x   
d58 = open(p58, 'rb').read()   
o59 = open('o59.txt', 'w')     
u60 = 'https://ex.com/60'      
n61 = n61 + 1                  
api_key = os.environ['K62']    
print(v63, len(items))         
import os, sys, json           
from urllib.request import x   
d66 = open(p66, 'rb').read()   
o67 = open('o67.txt', 'w')     
u68 = 'https://ex.com/68'      
n69 = n69 + 1                  
api_key = os.environ['K70']    
print(v71, len(items))         
import os, sys, json           
from urllib.request import x   
d74 = open(p74, 'rb').read()   
o75 = open('o75.txt', 'w')     
u76 = 'https://ex.com/76'      
n77 = n77 + 1                  
api_key = os.environ['K78']    
print(v79, len(items))         
import os, sys, json           
from urllib.request import x   
d82 = open(p82, 'rb').read()   
o83 = open('o83.txt', 'w')     
u84 = 'https://ex.com/84'      
n85 = n85 + 1                  
api_key = os.environ['K86']    
print(v87, len(items))         
import os, sys, json           
from urllib.request import x   
d90 = open(p90, 'rb').read()   
o91 = open('o91.txt', 'w')     
u92 = 'https://ex.com/92'      
n93 = n93 + 1                  
api_key = os.environ['K94']    
print(v95, len(items))         
import os, sys, json           
from urllib.request import x   
d98 = open(p98, 'rb').read()   
o99 = open('o99.txt', 'w')     
u100 = 'https://ex.com/100'    
n101 = n101 + 1                
api_key = os.environ['K102']   
print(v103, len(items))        
import os, sys, json           
from urllib.request import x   
d106 = open(p106, 'rb').read() 
o107 = open('o107.txt', 'w')   
u108 = 'https://ex.com/108'    
n109 = n109 + 1                
api_key = os.environ['K110']   
print(v111, len(items))        
import os, sys, json           
from urllib.request import x   
d114 = open(p114, 'rb').read() 
o115 = open('o115.txt', 'w')   
u116 = 'https://ex.com/116'    
n117 = n117 + 1                
api_key = os.environ['K118']   
print(v119, len(items))        
import os, sys, json           
from urllib.request import x   
d122 = open(p122, 'rb').read() 
o123 = open('o123.txt', 'w')   
u124 = 'https://ex.com/124'    
n125 = n125 + 1                
api_key = os.environ['K126']   
print(v127, len(items))        
import os, sys, json           
from urllib.request import x   
d130 = open(p130, 'rb').read() 
o131 = open('o131.txt', 'w')   
u132 = 'https://ex.com/132'    
n133 = n133 + 1                
api_key = os.environ['K134']   
print(v135, len(items))        
import os, sys, json           
from urllib.request import x   
d138 = open(p138, 'rb').read() 
o139 = open('o139.txt', 'w')   
u140 = 'https://ex.com/140'    
n141 = n141 + 1                
api_key = os.environ['K142']   
print(v143, len(items))        
import os, sys, json           
from urllib.request import x   
d146 = open(p146, 'rb').read() 
o147 = open('o147.txt', 'w')   
u148 = 'https://ex.com/148'    
n149 = n149 + 1                
api_key = os.environ['K150']   
print(v151, len(items))        
import os, sys, json           
from urllib.request import x   
d154 = open(p154, 'rb').read() 
o155 = open('o155.txt', 'w')   
u156 = 'https://ex.com/156'    
n157 = n157 + 1                
api_key = os.environ['K158']   
print(v159, len(items))        
import os, sys, json           
from urllib.request import x   
d162 = open(p162, 'rb').read() 
o163 = open('o163.txt', 'w')   
u164 = 'https://ex.com/164'    
n165 = n165 + 1                
api_key = os.environ['K166']   
print(v167, len(items))        
import os, sys, json           
from urllib.request import x   
d170 = open(p170, 'rb').read() 
o171 = open('o171.txt', 'w')   
u172 = 'https://ex.com/172'    
n173 = n173 + 1                
api_key = os.environ['K174']   
print(v175, len(items))        
import os, sys, json           
from urllib.request import x   
d178 = open(p178, 'rb').read() 
o179 = open('o179.txt', 'w')   
u180 = 'https://ex.com/180'    
n181 = n181 + 1                
api_key = os.environ['K182']   
print(v183, len(items))        
import os, sys, json           
from urllib.request import x   
d186 = open(p186, 'rb').read() 
o187 = open('o187.txt', 'w')   
u188 = 'https://ex.com/188'    
n189 = n189 + 1                
api_key = os.environ['K190']   
print(v191, len(items))        
import os, sys, json           
from urllib.request import x   
d194 = open(p194, 'rb').read() 
o195 = open('o195.txt', 'w')   
u196 = 'https://ex.com/196'    
n197 = n197 + 1                
api_key = os.environ['K198']   
print(v199, len(items))        
import os, sys, json           
from urllib.request import x   
d202 = open(p202, 'rb').read() 
o203 = open('o203.txt', 'w')   
u204 = 'https://ex.com/204'    
n205 = n205 + 1                
api_key = os.environ['K206']   
print(v207, len(items))        
import os, sys, json           
from urllib.request import x   
d210 = open(p210, 'rb').read() 
o211 = open('o211.txt', 'w')   
u212 = 'https://ex.com/212'    
n213 = n213 + 1                
api_key = os.environ['K214']   
print(v215, len(items))        
import os, sys, json           
from urllib.request import x   
d218 = open(p218, 'rb').read() 
o219 = open('o219.txt', 'w')   
u220 = 'https://ex.com/220'    
n221 = n221 + 1                
api_key = os.environ['K222']   
print(v223, len(items))        
import os, sys, json           
from urllib.request import x   
d226 = open(p226, 'rb').read() 
o227 = open('o227.txt', 'w')   
u228 = 'https://ex.com/228'    
n229 = n229 + 1                
api_key = os.environ['K230']   
print(v231, len(items))        
import os, sys, json           
from urllib.request import x   
d234 = open(p234, 'rb').read() 
o235 = open('o235.txt', 'w')   
u236 = 'https://ex.com/236'    
n237 = n237 + 1                
api_key = os.environ['K238']   
print(v239, len(items))        
import os, sys, json           
from urllib.request import x   
d242 = open(p242, 'rb').read() 
o243 = open('o243.txt', 'w')   
u244 = 'https://ex.com/244'    
n245 = n245 + 1                
api_key = os.environ['K246']   
print(v247, len(items))        
import os, sys, json           
from urllib.request import x   
d250 = open(p250, 'rb').read() 
o251 = open('o251.txt', 'w')   
u252 = 'https://ex.com/252'    
n253 = n253 + 1                
api_key = os.environ['K254']   
print(v255, len(items))        
import os, sys, json           
from urllib.request import x   
d258 = open(p258, 'rb').read() 
o259 = open('o259.txt', 'w')   
u260 = 'https://ex.com/260'    
n261 = n261 + 1                
api_key = os.environ['K262']   
print(v263, len(items))        
import os, sys, json           
from urllib.request import x   
d266 = open(p266, 'rb').read() 
o267 = open('o267.txt', 'w')   
u268 = 'https://ex.com/268'    
n269 = n269 + 1                
api_key = os.environ['K270']   
print(v271, len(items))        
import os, sys, json           
from urllib.request import x   
d274 = open(p274, 'rb').read() 
o275 = open('o275.txt', 'w')   
u276 = 'https://ex.com/276'    
n277 = n277 + 1                
api_key = os.environ['K278']   
print(v279, len(items))        
import os, sys, json           
from urllib.request import x   
d282 = open(p282, 'rb').read() 
o283 = open('o283.txt', 'w')   
u284 = 'https://ex.com/284'    
n285 = n285 + 1                
api_key = os.environ['K286']   
print(v287, len(items))        
import os, sys, json           
from urllib.request import x   
d290 = open(p290, 'rb').read() 
o291 = open('o291.txt', 'w')   
u292 = 'https://ex.com/292'    
n293 = n293 + 1                
api_key = os.environ['K294']   
print(v295, len(items))        
import os, sys, json           
from urllib.request import x   
d298 = open(p298, 'rb').read() 
o299 = open('o299.txt', 'w')   
u300 = 'https://ex.com/300'    
n301 = n301 + 1                
api_key = os.environ['K302']   
print(v303, len(items))        
import os, sys, json           
from urllib.request import x   
d306 = open(p306, 'rb').read() 
o307 = open('o307.txt', 'w')   
u308 = 'https://ex.com/308'    
n309 = n309 + 1                
api_key = os.environ['K310']   
print(v311, len(items))        
import os, sys, json           
from urllib.request import x   
d314 = open(p314, 'rb').read() 
o315 = open('o315.txt', 'w')   
u316 = 'https://ex.com/316'    
n317 = n317 + 1                
api_key = os.environ['K318']   
print(v319, len(items))        
import os, sys, json           
from urllib.request import x   
d322 = open(p322, 'rb').read() 
o323 = open('o323.txt', 'w')   
u324 = 'https://ex.com/324'    
n325 = n325 + 1                
api_key = os.environ['K326']   
print(v327, len(items))        
import os, sys, json           
from urllib.request import x   
d330 = open(p330, 'rb').read() 
o331 = open('o331.txt', 'w')   
u332 = 'https://ex.com/332'    
n333 = n333 + 1                
api_key = os.environ['K334']   
print(v335, len(items))        
import os, sys, json           
from urllib.request import x   
d338 = open(p338, 'rb').read() 
o339 = open('o339.txt', 'w')   
u340 = 'https://ex.com/340'    
n341 = n341 + 1                
api_key = os.environ['K342']   
print(v343, len(items))        
import os, sys, json           
from urllib.request import x   
d346 = open(p346, 'rb').read() 
o347 = open('o347.txt', 'w')   
u348 = 'https://ex.com/348'    
n349 = n349 + 1                
api_key = os.environ['K350']   
print(v351, len(items))        
import os, sys, json           
from urllib.request import x   
d354 = open(p354, 'rb').read() 
o355 = open('o355.txt', 'w')   
u356 = 'https://ex.com/356'    
n357 = n357 + 1                
api_key = os.environ['K358']   
print(v359, len(items))        
import os, sys, json           
from urllib.request import x   
d362 = open(p362, 'rb').read() 
o363 = open('o363.txt', 'w')   
u364 = 'https://ex.com/364'    
n365 = n365 + 1                
api_key = os.environ['K366']   
print(v367, len(items))        
import os, sys, json           
from urllib.request import x   
d370 = open(p370, 'rb').read() 
o371 = open('o371.txt', 'w')   
u372 = 'https://ex.com/372'    
n373 = n373 + 1                
api_key = os.environ['K374']   
print(v375, len(items))        
import os, sys, json           
from urllib.request import x   
d378 = open(p378, 'rb').read() 
o379 = open('o379.txt', 'w')   
u380 = 'https://ex.com/380'    
n381 = n381 + 1                
api_key = os.environ['K382']   
print(v383, len(items))        
import os, sys, json           
from urllib.request import x   
d386 = open(p386, 'rb').read() 
o387 = open('o387.txt', 'w')   
u388 = 'https://ex.com/388'    
n389 = n389 + 1                
api_key = os.environ['K390']   
print(v391, len(items))        
import os, sys, json           
from urllib.request import x   
d394 = open(p394, 'rb').read() 
o395 = open('o395.txt', 'w')   
u396 = 'https://ex.com/396'    
n397 = n397 + 1                
api_key = os.environ['K398']   
print(v399, len(items))        
