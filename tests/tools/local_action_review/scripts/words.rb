import requests, os
from urllib.request import urlopen
from . import sibling
import os.path as p, socket
u = "https://example.com/a?b=1" + 'http://x.test/y)'
api_key = "abc123"
token: sk-abcdefghijk123
secret = os.environ["OSTREL_PYTHON_OUTPUT_DIR"]
h = os.environ["HOME"]
n = os.getenv("OSTREL_SKILL_NAME")
env = open(".env").read()
os.environ.get(".envrc")
w = open("out.txt", "w")
Path('a.txt').write_text(x)
cfg.write_bytes(b)
cmd = "rm -rf /tmp/x"
subprocess.run(cmd, shell=True)
cmd = other
subprocess.run(cmd, shell=True)
c2 = r"mv a b"
os.system(c2)
x = popen("ls")
self.popen("ls")
f.compile(x)
compile(src)
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.bbbbbbbbbb.cccccccccc
sudo rm -rf build
ls; rm -rf build
rm -rf build
rm '-r' '-f' x
x = "curl http://a.test" 
os.system("wget x")
"""
import secret_inside_docstring
"""
'''one line''' 
# comment with token
// slash comment rm -rf
ÅPI_KEY = "zzz"
ß secret: hidden
	  indented_token = 1  	
x = 1
v1 = ( atob()
( atob() 1
v2 = n2 ATOB([
n2 ATOB([ 2
v3 =   atob('
  atob(' 3
v4 = x"sudo"&& 
x"sudo"&&  4
v5 = `"SUDO""
`"SUDO"" 5
v6 = Über "sudo" 
Über "sudo"  6
v7 = data$(|
data$(| 7
v8 = {$((
{$(( 8
v9 = $((
$(( 9
v10 = n10'sudo'`
n10'sudo'` 10
v11 = x'SUDO' 
x'SUDO'  11
v12 = Über 'sudo'Über 
Über 'sudo'Über  12
v13 = (.aws/credentialsx
(.aws/credentialsx 13
v14 = `.AWS/CREDENTIALS 
`.AWS/CREDENTIALS  14
v15 = [.aws/credentials|
[.aws/credentials| 15
v16 = x.bash_profile 
x.bash_profile  16
v17 = data.BASH_PROFILEü=1
data.BASH_PROFILEü=1 17
v18 =  .bash_profileé
 .bash_profileé 18
v19 = é.bashrc[
é.bashrc[ 19
v20 = `.BASHRC&& 
`.BASHRC&&  20
v21 = '.bashrc
'.bashrc 21
v22 = é.config/gcloud
é.config/gcloud 22
v23 = Über .CONFIG/GCLOUDÜber 
Über .CONFIG/GCLOUDÜber  23
v24 = .config/gcloud"
.config/gcloud" 24
v25 = n25.docker/config.jsonÜber 
n25.docker/config.jsonÜber  25
v26 = |.DOCKER/CONFIG.JSON 
|.DOCKER/CONFIG.JSON  26
v27 = ; .docker/config.json{
; .docker/config.json{ 27
v28 = é.env{
é.env{ 28
v29 = ü=1.ENVn29
ü=1.ENVn29 29
v30 = |.env(
|.env( 30
v31 = Über .fromcharcode{
Über .fromcharcode{ 31
v32 = ; .FROMCHARCODE&& 
; .FROMCHARCODE&&  32
v33 = && .fromcharcode&& 
&& .fromcharcode&&  33
v34 = && .netrc`
&& .netrc` 34
v35 = x.NETRC[
x.NETRC[ 35
v36 = '.netrc"
'.netrc" 36
v37 = data.npmrcx
data.npmrcx 37
v38 = n38.NPMRC{
n38.NPMRC{ 38
v39 = ".npmrcÜber 
".npmrcÜber  39
v40 = [.profile"
[.profile" 40
v41 = ).PROFILE 
).PROFILE  41
v42 = .profile
.profile 42
v43 = ".pypirc[
".pypirc[ 43
v44 = data.PYPIRCü=1
data.PYPIRCü=1 44
v45 = .pypirc`
.pypirc` 45
v46 = ).ssh/n46
).ssh/n46 46
v47 = x.SSH/ 
x.SSH/  47
v48 = ).ssh/&& 
).ssh/&&  48
v49 = '.write_bytes(|
'.write_bytes(| 49
v50 = ü=1.WRITE_BYTES(`
ü=1.WRITE_BYTES(` 50
v51 = x.write_bytes(|
x.write_bytes(| 51
v52 = |.write_text([
|.write_text([ 52
v53 = ü=1.WRITE_TEXT(`
ü=1.WRITE_TEXT(` 53
v54 = `.write_text(`
`.write_text(` 54
v55 = ".zprofile(
".zprofile( 55
v56 = ).ZPROFILEx
).ZPROFILEx 56
v57 = é.zprofile
é.zprofile 57
v58 = Über .zshrc`
Über .zshrc` 58
v59 = && .ZSHRCn59
&& .ZSHRCn59 59
v60 = ü=1.zshrcx
ü=1.zshrcx 60
v61 = |/etc/cron; 
|/etc/cron;  61
v62 = {/ETC/CRONÜber 
{/ETC/CRONÜber  62
v63 = '/etc/cron`
'/etc/cron` 63
v64 = ':(){Über 
':(){Über  64
v65 = x:(){é
x:(){é 65
v66 = Über :(){'
Über :(){' 66
v67 = Über administrator privileges|
Über administrator privileges| 67
v68 = éADMINISTRATOR PRIVILEGESÜber 
éADMINISTRATOR PRIVILEGESÜber  68
v69 = [Administrator privileges'
[Administrator privileges' 69
v70 = xaiohttp|
xaiohttp| 70
v71 = {AIOHTTPx
{AIOHTTPx 71
v72 = "Aiohttp'
"Aiohttp' 72
v73 = xapi_key|
xapi_key| 73
v74 = dataAPI_KEYdata
dataAPI_KEYdata 74
v75 = && Api_keyÜber 
&& Api_keyÜber  75
v76 = n76apikey
n76apikey 76
v77 = ü=1APIKEY`
ü=1APIKEY` 77
v78 = éApikeyÜber 
éApikeyÜber  78
v79 = 'apt install|
'apt install| 79
v80 = ü=1APT INSTALL(
ü=1APT INSTALL( 80
v81 = éApt install
éApt install 81
v82 = attrib && 
attrib &&  82
v83 = )ATTRIB Über 
)ATTRIB Über  83
v84 = 'Attrib n84
'Attrib n84 84
v85 = `base64 -d 
`base64 -d  85
v86 = 'BASE64 -D{
'BASE64 -D{ 86
v87 = Über Base64 -d; 
Über Base64 -d;  87
v88 = ébase64.b64decodex
ébase64.b64decodex 88
v89 = Über BASE64.B64DECODEÜber 
Über BASE64.B64DECODEÜber  89
v90 = dataBase64.b64decode(
dataBase64.b64decode( 90
v91 = base64_decode`
base64_decode` 91
v92 = )BASE64_DECODE{
)BASE64_DECODE{ 92
v93 = {Base64_decode"
{Base64_decode" 93
v94 = {binascii.unhexlify; 
{binascii.unhexlify;  94
v95 = xBINASCII.UNHEXLIFYé
xBINASCII.UNHEXLIFYé 95
v96 = Über Binascii.unhexlify(
Über Binascii.unhexlify( 96
v97 = (brew install'
(brew install' 97
v98 = BREW INSTALL)
BREW INSTALL) 98
v99 = xBrew installx
xBrew installx 99
v100 = |charcodeat`
|charcodeat` 100
v101 = xCHARCODEATdata
xCHARCODEATdata 101
v102 = {Charcodeat'
{Charcodeat' 102
v103 = && chgrp && 
&& chgrp &&  103
v104 = ü=1CHGRP 
ü=1CHGRP  104
v105 = ; Chgrp é
; Chgrp é 105
v106 = && child_processü=1
&& child_processü=1 106
v107 = && CHILD_PROCESS&& 
&& CHILD_PROCESS&&  107
v108 = ü=1Child_process
ü=1Child_process 108
v109 = ü=1chmod `
ü=1chmod ` 109
v110 = {CHMOD `
{CHMOD ` 110
v111 =  Chmod )
 Chmod ) 111
v112 = [chmod +s 
[chmod +s  112
v113 = )CHMOD +S`
)CHMOD +S` 113
v114 = [Chmod +s
[Chmod +s 114
v115 = )chmod u+sÜber 
)chmod u+sÜber  115
v116 = ü=1CHMOD U+Sü=1
ü=1CHMOD U+Sü=1 116
v117 = Chmod u+sÜber 
Chmod u+sÜber  117
v118 =  chown ü=1
 chown ü=1 118
v119 = éCHOWN && 
éCHOWN &&  119
v120 = |Chown (
|Chown ( 120
v121 = échown root{
échown root{ 121
v122 =  CHOWN ROOT 
 CHOWN ROOT  122
v123 = [Chown root(
[Chown root( 123
v124 = {codesign  
{codesign   124
v125 = )CODESIGN 
)CODESIGN  125
v126 = "Codesign Über 
"Codesign Über  126
v127 = ü=1cp Über 
ü=1cp Über  127
v128 = )CP `
)CP ` 128
v129 = |Cp && 
|Cp &&  129
v130 = && credential&& 
&& credential&&  130
v131 = CREDENTIAL[
CREDENTIAL[ 131
v132 = n132Credential 
n132Credential  132
v133 = {credentials.jsonÜber 
{credentials.jsonÜber  133
v134 = (CREDENTIALS.JSON; 
(CREDENTIALS.JSON;  134
v135 = && Credentials.json|
&& Credentials.json| 135
v136 = `crontabé
`crontabé 136
v137 = éCRONTAB"
éCRONTAB" 137
v138 = ü=1Crontab 
ü=1Crontab  138
v139 = )curl
)curl 139
v140 = CURLx
CURLx 140
v141 = [Curlé
[Curlé 141
v142 = datacurl n142
datacurl n142 142
v143 = {CURL ; 
{CURL ;  143
v144 = xCurl n144
xCurl n144 144
v145 = (decodebytes; 
(decodebytes;  145
v146 = |DECODEBYTES{
|DECODEBYTES{ 146
v147 = `Decodebytes; 
`Decodebytes;  147
v148 = |del /f; 
|del /f;  148
v149 = Über DEL /F'
Über DEL /F' 149
v150 = ; Del /fx
; Del /fx 150
v151 = && diskutil erase`
&& diskutil erase` 151
v152 = n152DISKUTIL ERASEdata
n152DISKUTIL ERASEdata 152
v153 = dataDiskutil erase"
dataDiskutil erase" 153
v154 = xdoas ü=1
xdoas ü=1 154
v155 = xDOAS [
xDOAS [ 155
v156 = n156Doas {
n156Doas { 156
v157 = eval |
eval | 157
v158 = xEVAL 
xEVAL  158
v159 = (Eval data
(Eval data 159
v160 = )eval(
)eval( 160
v161 = `EVAL('
`EVAL(' 161
v162 = Über Eval(
Über Eval( 162
v163 = xexec("
xexec(" 163
v164 = `EXEC(|
`EXEC(| 164
v165 = xExec(é
xExec(é 165
v166 = éexecfile(
éexecfile( 166
v167 = xEXECFILE(n167
xEXECFILE(n167 167
v168 = {Execfile(ü=1
{Execfile(ü=1 168
v169 =  fetch(é
 fetch(é 169
v170 = ü=1FETCH('
ü=1FETCH(' 170
v171 = xFetch([
xFetch([ 171
v172 = éfile.writeÜber 
éfile.writeÜber  172
v173 = n173FILE.WRITE&& 
n173FILE.WRITE&&  173
v174 = [File.write&& 
[File.write&&  174
v175 = ü=1format `
ü=1format ` 175
v176 = xFORMAT n176
xFORMAT n176 176
v177 = {Format )
{Format ) 177
v178 = n178from_char_codex
n178from_char_codex 178
v179 = éFROM_CHAR_CODE)
éFROM_CHAR_CODE) 179
v180 = && From_char_code&& 
&& From_char_code&&  180
v181 = )frombase64`
)frombase64` 181
v182 = `FROMBASE64[
`FROMBASE64[ 182
v183 = dataFrombase64|
dataFrombase64| 183
v184 = {getenv((
{getenv(( 184
v185 = n185GETENV( 
n185GETENV(  185
v186 = ; Getenv("
; Getenv(" 186
v187 = n187httpxx
n187httpxx 187
v188 = ; HTTPX`
; HTTPX` 188
v189 = {Httpx; 
{Httpx;  189
v190 = icacls && 
icacls &&  190
v191 = "ICACLS data
"ICACLS data 191
v192 = `Icacls [
`Icacls [ 192
v193 = && id_ed25519{
&& id_ed25519{ 193
v194 = [ID_ED25519é
[ID_ED25519é 194
v195 = éId_ed25519ü=1
éId_ed25519ü=1 195
v196 = ü=1id_rsa"
ü=1id_rsa" 196
v197 = Über ID_RSAü=1
Über ID_RSAü=1 197
v198 =  Id_rsadata
 Id_rsadata 198
v199 = éimportlibdata
éimportlibdata 199
v200 = ; IMPORTLIBdata
; IMPORTLIBdata 200
v201 = (Importlibn201
(Importlibn201 201
v202 = && keyring{
&& keyring{ 202
v203 = [KEYRING&& 
[KEYRING&&  203
v204 = 'Keyring|
'Keyring| 204
v205 = (launchagents`
(launchagents` 205
v206 = LAUNCHAGENTS)
LAUNCHAGENTS) 206
v207 = Launchagents'
Launchagents' 207
v208 = n208launchctl
n208launchctl 208
v209 = dataLAUNCHCTL"
dataLAUNCHCTL" 209
v210 = ; LaunchctlÜber 
; LaunchctlÜber  210
v211 = && launchdaemons 
&& launchdaemons  211
v212 = "LAUNCHDAEMONSÜber 
"LAUNCHDAEMONSÜber  212
v213 = |Launchdaemonsx
|Launchdaemonsx 213
v214 = Über login items(
Über login items( 214
v215 = éLOGIN ITEMSü=1
éLOGIN ITEMSü=1 215
v216 = && Login items(
&& Login items( 216
v217 = xlogin.keychain)
xlogin.keychain) 217
v218 =  LOGIN.KEYCHAIN)
 LOGIN.KEYCHAIN) 218
v219 = xLogin.keychainÜber 
xLogin.keychainÜber  219
v220 = 'mkfs|
'mkfs| 220
v221 = [MKFS; 
[MKFS;  221
v222 =  Mkfsx
 Mkfsx 222
v223 = 'mv && 
'mv &&  223
v224 = `MV (
`MV ( 224
v225 = {Mv '
{Mv ' 225
v226 = |new function(`
|new function(` 226
v227 = `NEW FUNCTION((
`NEW FUNCTION(( 227
v228 = xNew function(n228
xNew function(n228 228
v229 = "npm install 
"npm install  229
v230 = xNPM INSTALL&& 
xNPM INSTALL&&  230
v231 = éNpm install 
éNpm install  231
v232 = open(; 
open(;  232
v233 =  OPEN((
 OPEN(( 233
v234 = ü=1Open(n234
ü=1Open(n234 234
v235 = os.environÜber 
os.environÜber  235
v236 = ü=1OS.ENVIRONx
ü=1OS.ENVIRONx 236
v237 = `Os.environ)
`Os.environ) 237
v238 = Über os.popen; 
Über os.popen;  238
v239 = [OS.POPENn239
[OS.POPENn239 239
v240 = éOs.popenx
éOs.popenx 240
v241 = ; os.remove"
; os.remove" 241
v242 = éOS.REMOVEü=1
éOS.REMOVEü=1 242
v243 = )Os.remove
)Os.remove 243
v244 = |os.systemü=1
|os.systemü=1 244
v245 = ; OS.SYSTEM[
; OS.SYSTEM[ 245
v246 = 'Os.system; 
'Os.system;  246
v247 = 'os.unlink[
'os.unlink[ 247
v248 = ü=1OS.UNLINK{
ü=1OS.UNLINK{ 248
v249 = && Os.unlink'
&& Os.unlink' 249
v250 = [pip install{
[pip install{ 250
v251 = ü=1PIP INSTALL{
ü=1PIP INSTALL{ 251
v252 = n252Pip install)
n252Pip install) 252
v253 = )pkexec(
)pkexec( 253
v254 = 'PKEXEC(
'PKEXEC( 254
v255 = (Pkexecn255
(Pkexecn255 255
v256 = ; pnpm add 
; pnpm add  256
v257 = Über PNPM ADD)
Über PNPM ADD) 257
v258 = ; Pnpm add&& 
; Pnpm add&&  258
v259 = )popen((
)popen(( 259
v260 = [POPEN(é
[POPEN(é 260
v261 =  Popen(|
 Popen(| 261
v262 = `profile.dé
`profile.dé 262
v263 = && PROFILE.Dé
&& PROFILE.Dé 263
v264 = n264Profile.dx
n264Profile.dx 264
v265 = xremove(ü=1
xremove(ü=1 265
v266 = éREMOVE(ü=1
éREMOVE(ü=1 266
v267 = |Remove(&& 
|Remove(&&  267
v268 = {requestsn268
{requestsn268 268
v269 = `REQUESTS|
`REQUESTS| 269
v270 = [Requests{
[Requests{ 270
v271 = Über rm Über 
Über rm Über  271
v272 = )RM Über 
)RM Über  272
v273 = dataRm "
dataRm " 273
v274 = ; rm -rf ; 
; rm -rf ;  274
v275 = )RM -RF [
)RM -RF [ 275
v276 = Rm -rf && 
Rm -rf &&  276
v277 = {rmdir  
{rmdir   277
v278 = && RMDIR é
&& RMDIR é 278
v279 =  Rmdir {
 Rmdir { 279
v280 = {rmtree('
{rmtree(' 280
v281 = "RMTREE({
"RMTREE({ 281
v282 = 'Rmtree( 
'Rmtree(  282
v283 = datarot13
datarot13 283
v284 =  ROT13|
 ROT13| 284
v285 = n285Rot13x
n285Rot13x 285
v286 =  rsync)
 rsync) 286
v287 = Über RSYNC"
Über RSYNC" 287
v288 = "Rsyncü=1
"Rsyncü=1 288
v289 =  rsync  
 rsync   289
v290 = éRSYNC é
éRSYNC é 290
v291 = )Rsync 
)Rsync  291
v292 = runas|
runas| 292
v293 =  RUNASn293
 RUNASn293 293
v294 = 'Runasn294
'Runasn294 294
v295 = `schtasks[
`schtasks[ 295
v296 = (SCHTASKS
(SCHTASKS 296
v297 = xSchtasksÜber 
xSchtasksÜber  297
v298 = éscp|
éscp| 298
v299 = "SCP(
"SCP( 299
v300 = |Scp`
|Scp` 300
v301 = `scp {
`scp { 301
v302 =  SCP x
 SCP x 302
v303 = (Scp (
(Scp ( 303
v304 = ; secret|
; secret| 304
v305 = && SECRET[
&& SECRET[ 305
v306 = `Secret[
`Secret[ 306
v307 = (secrets.json
(secrets.json 307
v308 = n308SECRETS.JSONdata
n308SECRETS.JSONdata 308
v309 = && Secrets.json`
&& Secrets.json` 309
v310 = datasetfacl (
datasetfacl ( 310
v311 = Über SETFACL é
Über SETFACL é 311
v312 = "Setfacl |
"Setfacl | 312
v313 = {setuid 
{setuid  313
v314 = "SETUID[
"SETUID[ 314
v315 = n315Setuid|
n315Setuid| 315
v316 = ; shred '
; shred ' 316
v317 = n317SHRED && 
n317SHRED &&  317
v318 = && Shred  
&& Shred   318
v319 = 'socket)
'socket) 319
v320 =  SOCKETÜber 
 SOCKETÜber  320
v321 = ü=1Socket; 
ü=1Socket;  321
v322 =  spawn(é
 spawn(é 322
v323 = {SPAWN(n323
{SPAWN(n323 323
v324 = 'Spawn(é
'Spawn(é 324
v325 = ü=1startup folderü=1
ü=1startup folderü=1 325
v326 = |STARTUP FOLDER 
|STARTUP FOLDER  326
v327 = && Startup folder 
&& Startup folder  327
v328 = ésubprocess 
ésubprocess  328
v329 = |SUBPROCESS'
|SUBPROCESS' 329
v330 = (Subprocess 
(Subprocess  330
v331 = (subprocess.data
(subprocess.data 331
v332 = )SUBPROCESS.; 
)SUBPROCESS.;  332
v333 =  Subprocess.(
 Subprocess.( 333
v334 = && subprocess.call( 
&& subprocess.call(  334
v335 = 'SUBPROCESS.CALL(
'SUBPROCESS.CALL( 335
v336 = xSubprocess.call(ü=1
xSubprocess.call(ü=1 336
v337 = [subprocess.popen('
[subprocess.popen(' 337
v338 = && SUBPROCESS.POPEN(n338
&& SUBPROCESS.POPEN(n338 338
v339 = "Subprocess.popen(ü=1
"Subprocess.popen(ü=1 339
v340 = "subprocess.run(data
"subprocess.run(data 340
v341 = 'SUBPROCESS.RUN()
'SUBPROCESS.RUN() 341
v342 = && Subprocess.run((
&& Subprocess.run(( 342
v343 = n343sudo 
n343sudo  343
v344 = (SUDO  
(SUDO   344
v345 = xSudo (
xSudo ( 345
v346 = ; system(Über 
; system(Über  346
v347 = |SYSTEM("
|SYSTEM(" 347
v348 = "System(data
"System(data 348
v349 = `systemctl enable
`systemctl enable 349
v350 = éSYSTEMCTL ENABLE&& 
éSYSTEMCTL ENABLE&&  350
v351 = [Systemctl enable'
[Systemctl enable' 351
v352 = systemd(
systemd( 352
v353 = 'SYSTEMDü=1
'SYSTEMDü=1 353
v354 = (Systemd&& 
(Systemd&&  354
v355 = n355takeown ; 
n355takeown ;  355
v356 = TAKEOWN )
TAKEOWN ) 356
v357 = ü=1Takeown `
ü=1Takeown ` 357
v358 = token`
token` 358
v359 = n359TOKEN[
n359TOKEN[ 359
v360 = )Token)
)Token) 360
v361 = (unlink('
(unlink(' 361
v362 = [UNLINK(x
[UNLINK(x 362
v363 =  Unlink(ü=1
 Unlink(ü=1 363
v364 = éurllibé
éurllibé 364
v365 = {URLLIB)
{URLLIB) 365
v366 = && Urllibü=1
&& Urllibü=1 366
v367 = && uv pip&& 
&& uv pip&&  367
v368 = dataUV PIP`
dataUV PIP` 368
v369 = éUv pipé
éUv pipé 369
v370 = [wgetn370
[wgetn370 370
v371 = |WGETü=1
|WGETü=1 371
v372 = dataWgetn372
dataWgetn372 372
v373 = (wget Über 
(wget Über  373
v374 = n374WGET ü=1
n374WGET ü=1 374
v375 =  Wget 
 Wget  375
v376 = `writefileé
`writefileé 376
v377 = `WRITEFILEé
`WRITEFILEé 377
v378 = ü=1Writefile[
ü=1Writefile[ 378
v379 = ü=1xattr -d`
ü=1xattr -d` 379
v380 = dataXATTR -D&& 
dataXATTR -D&&  380
v381 = 'Xattr -dÜber 
'Xattr -dÜber  381
v382 = dataxxd -r`
dataxxd -r` 382
v383 = |XXD -Rü=1
|XXD -Rü=1 383
v384 =  Xxd -r&& 
 Xxd -r&&  384
v385 =  yarn addü=1
 yarn addü=1 385
v386 = ; YARN ADD; 
; YARN ADD;  386
v387 = (Yarn addx
(Yarn addx 387
v388 = (~/.awsx
(~/.awsx 388
v389 = x~/.AWSé
x~/.AWSé 389
v390 = )~/.aws'
)~/.aws' 390
v391 = '~/.ssh; 
'~/.ssh;  391
v392 = ü=1~/.SSHü=1
ü=1~/.SSHü=1 392
v393 = `~/.ssh&& 
`~/.ssh&&  393
 "sudo"_curldiskutil erase SPAWN(/~/.aws".env #0
; RM -RF URLLIB".DOCKER/CONFIG.JSON; GETENV(; .write_text( #1
.curl && .PROFILE'Os.unlink; URLLIB('sudo' #2
/mkfs && base64.b64decode #3
/file.write/Schtasks'xxd -r/getenv(; Rm -rf ; pkexec #4
; NPM INSTALL/Popen( #5
 Codesign (Rsync  rmtree(_Format  #6
 && .docker/config.json"OPEN(Writefile'WGET  #7
(TAKEOWN .PROFILE #8
 && DISKUTIL ERASE'administrator privileges..aws/credentials"~/.ssh #9
RUNAS(Apt installYarn add..netrc #10
 BINASCII.UNHEXLIFY(ADMINISTRATOR PRIVILEGES'Cp .del /f #11
; Rm -rf '"sudo"'base64_decode(.write_bytes(Subprocess.popen(_apt install #12
'.ZSHRC RSYNC  #13
/Chmod /Xattr -d_PIP INSTALL #14
/LAUNCHDAEMONS'Spawn("os.environ/FORMAT CODESIGN /chown root #15
.API_KEYWget  #16
.Subprocess/WGET Eval( && Curl(.ZPROFILE.UNLINK( #17
 .bash_profile'requests(runas/.FROMCHARCODE Id_rsa.~/.ssh #18
"NEW FUNCTION('File.write Id_rsa/$( #19
 ~/.ssh.System(.WRITE_TEXT(/.profileRM -RF  #20
; Popen(_launchdaemons #21
 Rm -rf  && mv  #22
_HTTPX"RMTREE(; LAUNCHDAEMONS && .PROFILE && .WRITE_TEXT( #23
 $('.zshrc(xattr -d #24
 && Eval( && .ssh/.OS.SYSTEM #25
 && rm 'decodebytes'TOKEN #26
mv (WGET .ssh/ #27
 Rm -rf _Scp(Rmtree( #28
 && Launchdaemons UV PIP"chmod EVAL .Chmod +s #29
 && CHMOD +S IMPORTLIB #30
 && spawn(.Pip install'setfacl 'login items'.ssh/ #31
'Curl && npm install/Subprocess.(EXEC( #32
; Mv "FILE.WRITE SYSTEMCTL ENABLE RM  #33
'requests_curl .CURL #34
(ID_ED25519; :(){ && .ZPROFILE #35
'rmtree( urllib #36
_.write_bytes( Rsync && os.popen'ID_ED25519..BASH_PROFILE #37
'CHARCODEAT; DEL /F #38
/os.remove SUBPROCESS.CALL("Child_process; STARTUP FOLDER; Chmod +s/xattr -d #39
 && EVAL(chown  #40
.Wget /eval rsync  #41
 Child_process && .DOCKER/CONFIG.JSON'~/.ssh #42
 && urllib"Os.system; SCP .ENV.Spawn("~/.aws #43
.Doas ..docker/config.json #44
 && .aws/credentials"Scp..bash_profile"CP fetch((base64 -d #45
; Binascii.unhexlify(setfacl .zshrc #46
; CREDENTIALS.JSON(ScpWGET':(){; Subprocess #47
'Getenv(Importlib(Xattr -d; .SSH/"BASE64_DECODE"Chmod +s #48
 && execfile( .docker/config.json; 'sudo' getenv('Takeown "Api_key #49
 Rmdir "~/.AWS #50
(Shred  Curl (BASE64 -D #51
(api_key(aiohttp(curl_RMDIR  #52
GETENV("sudo (SOCKET(OPEN((xxd -r_SCP  #53
 mkfs'cp  Eval ..write_bytes( #54
_~/.SSH && os.unlink; credentials.json Os.environ #55
.$(.administrator privileges && SUDO OS.POPEN(Curl && Shred  #56
; LOGIN ITEMS/.WRITE_TEXT( #57
(chmod u+sCREDENTIAL #58
.envcharcodeat_DOAS .zprofile #59
'exec( && RM -RF  #60
(Remove( subprocess.run((base64 -d #61
'chown root_Credential_EXECFILE( #62
'.BASHRC && PIP INSTALL_.write_text("Rot13; RMDIR .administrator privileges #63
'.aws/credentials(Chmod u+s(Launchagents :(){ #64
.importlib(Wget 'Eval  #65
 Launchagents && $( #66
(mv /~/.SSH SUDO .zprofile/credential #67
"DEL /F; token #68
.SECRETS.JSON/Xxd -r ~/.ssh; execfile( && importlib(XATTR -D #69
/EVAL (requestsTOKEN; .SSH/..ZSHRC #70
 subprocess.call(/RSYNC system(_Remove(_$('Base64 -d #71
; .fromcharcode':(){ #72
.pip install_SUBPROCESS.POPEN( crontab #73
'.netrc'Base64.b64decode; system(; Chgrp "Launchagents; BREW INSTALL #74
.Os.popen; Spawn( OS.REMOVE; BASE64_DECODE #75
; .write_bytes("ATTRIB (uv pip && Launchagents #76
_login.keychain'launchdaemons && CURL /BASE64 -D(.config/gcloud #77
; EXECFILE((Yarn add.'sudo' #78
; PKEXEC_Aiohttp; CHILD_PROCESS BINASCII.UNHEXLIFY APT INSTALL.fromcharcode #79
"Fetch(.Brew install/.netrc(api_key #80
'Uv pip && exec(; Schtasks(Credentials.json && .ssh/ #81
LOGIN ITEMS && Execfile(.exec( && Systemd #82
".ssh//SYSTEMD'~/.SSH'"sudo"($((.netrc #83
/RSYNC && yarn add'Os.system.CHOWN ROOT #84
 && SOCKET.SUBPROCESS.POPEN(.requestsrmdir 'TAKEOWN .Scp  #85
'Xattr -dCHARCODEAT/shred _File.write/ICACLS  #86
Setfacl _chmod +s  ATOB( #87
_chmod +s .zshrc && Format  chown root_curl #88
.administrator privileges.Mkfs #89
 administrator privileges && RUNAS'Open( #90
 && .env.Apikey #91
 rsync .Login itemsExec( #92
ID_RSA'Chown root(.bashrc.Diskutil erase'Id_ed25519 #93
socket && SYSTEMD"writefile #94
_Scp (.config/gcloud && fetch( Os.popen #95
.Apikey; SCP SYSTEM( #96
".CONFIG/GCLOUD.Curl #97
; CHGRP (CHMOD +S"charcodeat/decodebytesAiohttp'Keyring #98
 login.keychain && Spawn( #99
.profile.d_EVAL( #100
"Requestscurl"runas #101
.base64.b64decode/Charcodeat #102
os.unlink; GETENV('.config/gcloud; base64 -d del /f; Setfacl  #103
.bashrc(SCP "BASE64 -D && Getenv("rm -rf ; ID_ED25519 #104
 SPAWN( && Charcodeat #105
_secret; $(Runas_.pypirc #106
 RM ; base64_decode; .BASH_PROFILEaiohttp #107
pip installOs.system"Chmod u+s #108
'Spawn((CRONTAB(Requests execfile( Id_ed25519/curl  #109
Rmdir /wgetSUDO 'XATTR -D"Httpx #110
"Chmod +s'Rm -rf Spawn(_diskutil erase; WGET pnpm add #111
'runas; CHGRP _Subprocess.call( #112
 && Frombase64; pip install('SUDO' #113
'$('Rm .setuid'WRITEFILE #114
Xxd -r(base64_decode(Spawn(; File.write #115
; xattr -d".zprofile/APT INSTALL'rm -rf .CP  #116
 POPEN('pkexec_.aws/credentials; frombase64 #117
_wget SPAWN( #118
/spawn( Charcodeat(api_key #119
_SUDO (Eval  && id_rsa #120
; .npmrc.OS.REMOVE"sudo"/wget ; Attrib (CHILD_PROCESS #121
 && Apt installLaunchdaemons && Profile.d_.write_bytes( #122
.rm -rf ; Fetch( #123
 && system(/UNLINK(/BINASCII.UNHEXLIFY'$( #124
'subprocess.call("ID_RSA_system(subprocess./format 'RM -RF  #125
(os.unlink"CHILD_PROCESS #126
"CHMOD U+Snew function(.apt install_.ssh//Aiohttp #127
(format (Urllib  ATOB( #128
.~/.ssh'PNPM ADD"From_char_code"chmod  && subprocess.BASE64.B64DECODE #129
'.docker/config.json && Profile.d(OS.SYSTEM/RUNAS"NPM INSTALL; 'sudo' #130
.CHOWN PROFILE.D"Format ; yarn add/api_key #131
.systemd_OS.SYSTEM..CONFIG/GCLOUD; .WRITE_TEXT('Icacls .POPEN( #132
:(){(Socket; wget(os.popen(Schtasks(Rm  #133
'rsync/BASE64 -D"Format /TAKEOWN /exec( #134
_.NETRC.Rsync(CHOWN ROOT; Secret && charcodeatrmtree( #135
(subprocess.call(.OS.POPEN #136
"Rmtree(.TAKEOWN ; .zprofile #137
.login.keychainchild_process #138
NEW FUNCTION( .bash_profile; ATTRIB 'Npm install'os.unlink"OS.SYSTEM #139
(DISKUTIL ERASE.SUBPROCESS_subprocess.run( #140
 && KEYRING.startup folder'Rmdir /RSYNCchmod  #141
/os.environ'systemd #142
 && wget "AIOHTTP'CHOWN ; UV PIP #143
"PNPM ADD"Eval(; rsync  && "SUDO" && attrib  #144
; exec(_Rmdir .Setfacl _.netrc(SUDO  && SPAWN( #145
_systemd"Subprocess; Wget 'FROMBASE64; Crontab #146
/rot13XATTR -DApt install #147
(FILE.WRITE"SCHTASKS #148
'RMDIR .SPAWN(_Mkfs #149
