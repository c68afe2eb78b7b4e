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
v1 = ) atob()
) atob() 1
v2 = | ATOB([
| ATOB([ 2
v3 = ) atob(x
) atob(x 3
v4 = ""sudo"[
""sudo"[ 4
v5 = Über "SUDO"|
Über "SUDO"| 5
v6 = ü=1"sudo"`
ü=1"sudo"` 6
v7 = Über $([
Über $([ 7
v8 = `$([
`$([ 8
v9 = é$(ü=1
é$(ü=1 9
v10 = {'sudo'|
{'sudo'| 10
v11 = Über 'SUDO'&& 
Über 'SUDO'&&  11
v12 = ['sudo'; 
['sudo';  12
v13 = .aws/credentials"
.aws/credentials" 13
v14 = |.AWS/CREDENTIALS&& 
|.AWS/CREDENTIALS&&  14
v15 = {.aws/credentialsdata
{.aws/credentialsdata 15
v16 = '.bash_profilex
'.bash_profilex 16
v17 = `.BASH_PROFILE(
`.BASH_PROFILE( 17
v18 = && .bash_profile(
&& .bash_profile( 18
v19 = é.bashrc; 
é.bashrc;  19
v20 = '.BASHRCÜber 
'.BASHRCÜber  20
v21 = (.bashrcÜber 
(.bashrcÜber  21
v22 = .config/gcloud
.config/gcloud 22
v23 = && .CONFIG/GCLOUD)
&& .CONFIG/GCLOUD) 23
v24 = |.config/gcloud|
|.config/gcloud| 24
v25 = ; .docker/config.json[
; .docker/config.json[ 25
v26 = [.DOCKER/CONFIG.JSON; 
[.DOCKER/CONFIG.JSON;  26
v27 = ".docker/config.json 
".docker/config.json  27
v28 = n28.env; 
n28.env;  28
v29 = && .ENV
&& .ENV 29
v30 = (.env'
(.env' 30
v31 = .fromcharcode|
.fromcharcode| 31
v32 = Über .FROMCHARCODE&& 
Über .FROMCHARCODE&&  32
v33 = [.fromcharcoden33
[.fromcharcoden33 33
v34 = ; .netrc(
; .netrc( 34
v35 = ü=1.NETRCn35
ü=1.NETRCn35 35
v36 = é.netrcÜber 
é.netrcÜber  36
v37 = '.npmrc[
'.npmrc[ 37
v38 = x.NPMRC(
x.NPMRC( 38
v39 = ".npmrcx
".npmrcx 39
v40 = [.profileé
[.profileé 40
v41 = ).PROFILE&& 
).PROFILE&&  41
v42 = `.profile; 
`.profile;  42
v43 = ü=1.pypircé
ü=1.pypircé 43
v44 = Über .PYPIRC|
Über .PYPIRC| 44
v45 = n45.pypirc"
n45.pypirc" 45
v46 = ; .ssh/é
; .ssh/é 46
v47 = ".SSH/é
".SSH/é 47
v48 = && .ssh/"
&& .ssh/" 48
v49 = (.write_bytes([
(.write_bytes([ 49
v50 = ".WRITE_BYTES(|
".WRITE_BYTES(| 50
v51 = [.write_bytes(
[.write_bytes( 51
v52 = (.write_text('
(.write_text(' 52
v53 = ).WRITE_TEXT(x
).WRITE_TEXT(x 53
v54 = |.write_text(|
|.write_text(| 54
v55 = {.zprofilex
{.zprofilex 55
v56 = .ZPROFILE&& 
.ZPROFILE&&  56
v57 = [.zprofile|
[.zprofile| 57
v58 = ü=1.zshrc)
ü=1.zshrc) 58
v59 = ".ZSHRCü=1
".ZSHRCü=1 59
v60 = '.zshrc&& 
'.zshrc&&  60
v61 = data/etc/cron[
data/etc/cron[ 61
v62 = data/ETC/CRON)
data/ETC/CRON) 62
v63 = {/etc/cron; 
{/etc/cron;  63
v64 = ":(){(
":(){( 64
v65 = [:(){data
[:(){data 65
v66 = Über :(){"
Über :(){" 66
v67 = )administrator privileges&& 
)administrator privileges&&  67
v68 =  ADMINISTRATOR PRIVILEGESn68
 ADMINISTRATOR PRIVILEGESn68 68
v69 = 'Administrator privileges{
'Administrator privileges{ 69
v70 = |aiohttpx
|aiohttpx 70
v71 = ü=1AIOHTTP"
ü=1AIOHTTP" 71
v72 = dataAiohttpdata
dataAiohttpdata 72
v73 = && api_keyü=1
&& api_keyü=1 73
v74 = dataAPI_KEY`
dataAPI_KEY` 74
v75 = ; Api_key|
; Api_key| 75
v76 = éapikey{
éapikey{ 76
v77 = [APIKEY&& 
[APIKEY&&  77
v78 = 'Apikeyn78
'Apikeyn78 78
v79 = éapt install|
éapt install| 79
v80 = {APT INSTALL
{APT INSTALL 80
v81 = `Apt installn81
`Apt installn81 81
v82 = attrib n82
attrib n82 82
v83 = dataATTRIB ; 
dataATTRIB ;  83
v84 = {Attrib n84
{Attrib n84 84
v85 = (base64 -d 
(base64 -d  85
v86 = ; BASE64 -Ddata
; BASE64 -Ddata 86
v87 = Über Base64 -d'
Über Base64 -d' 87
v88 = )base64.b64decodeÜber 
)base64.b64decodeÜber  88
v89 = )BASE64.B64DECODE&& 
)BASE64.B64DECODE&&  89
v90 = Über Base64.b64decode'
Über Base64.b64decode' 90
v91 = && base64_decodedata
&& base64_decodedata 91
v92 = )BASE64_DECODE|
)BASE64_DECODE| 92
v93 = |Base64_decode{
|Base64_decode{ 93
v94 = ébinascii.unhexlify; 
ébinascii.unhexlify;  94
v95 = "BINASCII.UNHEXLIFY(
"BINASCII.UNHEXLIFY( 95
v96 = (Binascii.unhexlify 
(Binascii.unhexlify  96
v97 =  brew install&& 
 brew install&&  97
v98 = && BREW INSTALLx
&& BREW INSTALLx 98
v99 = n99Brew install
n99Brew install 99
v100 = (charcodeat|
(charcodeat| 100
v101 = "CHARCODEAT(
"CHARCODEAT( 101
v102 = (Charcodeat&& 
(Charcodeat&&  102
v103 = `chgrp ü=1
`chgrp ü=1 103
v104 = Über CHGRP {
Über CHGRP { 104
v105 = )Chgrp (
)Chgrp ( 105
v106 = child_process[
child_process[ 106
v107 = ; CHILD_PROCESSü=1
; CHILD_PROCESSü=1 107
v108 = "Child_processx
"Child_processx 108
v109 = |chmod  
|chmod   109
v110 = ; CHMOD data
; CHMOD data 110
v111 = dataChmod '
dataChmod ' 111
v112 = "chmod +s; 
"chmod +s;  112
v113 = ü=1CHMOD +S"
ü=1CHMOD +S" 113
v114 = Chmod +sü=1
Chmod +sü=1 114
v115 = )chmod u+s`
)chmod u+s` 115
v116 = CHMOD U+S
CHMOD U+S 116
v117 = |Chmod u+s"
|Chmod u+s" 117
v118 = )chown Über 
)chown Über  118
v119 = éCHOWN data
éCHOWN data 119
v120 = xChown 
xChown  120
v121 =  chown rooté
 chown rooté 121
v122 = `CHOWN ROOT'
`CHOWN ROOT' 122
v123 = ü=1Chown root 
ü=1Chown root  123
v124 = {codesign  
{codesign   124
v125 = ; CODESIGN Über 
; CODESIGN Über  125
v126 = `Codesign x
`Codesign x 126
v127 = |cp é
|cp é 127
v128 = "CP '
"CP ' 128
v129 = && Cp é
&& Cp é 129
v130 = (credentialx
(credentialx 130
v131 = xCREDENTIAL[
xCREDENTIAL[ 131
v132 = (Credential"
(Credential" 132
v133 = |credentials.json)
|credentials.json) 133
v134 = n134CREDENTIALS.JSON)
n134CREDENTIALS.JSON) 134
v135 = ü=1Credentials.json"
ü=1Credentials.json" 135
v136 = `crontab[
`crontab[ 136
v137 = )CRONTAB|
)CRONTAB| 137
v138 = `Crontab&& 
`Crontab&&  138
v139 = |curl(
|curl( 139
v140 = Über CURL|
Über CURL| 140
v141 = 'Curl&& 
'Curl&&  141
v142 = datacurl data
datacurl data 142
v143 = ü=1CURL [
ü=1CURL [ 143
v144 = dataCurl ; 
dataCurl ;  144
v145 =  decodebytes{
 decodebytes{ 145
v146 =  DECODEBYTES)
 DECODEBYTES) 146
v147 = "Decodebytesé
"Decodebytesé 147
v148 = (del /f&& 
(del /f&&  148
v149 = )DEL /F(
)DEL /F( 149
v150 = Del /f[
Del /f[ 150
v151 = édiskutil erasedata
édiskutil erasedata 151
v152 = DISKUTIL ERASE 
DISKUTIL ERASE  152
v153 = ; Diskutil erase; 
; Diskutil erase;  153
v154 = |doas x
|doas x 154
v155 = dataDOAS n155
dataDOAS n155 155
v156 = {Doas (
{Doas ( 156
v157 = "eval é
"eval é 157
v158 = dataEVAL n158
dataEVAL n158 158
v159 = {Eval `
{Eval ` 159
v160 = éeval(
éeval( 160
v161 = xEVAL()
xEVAL() 161
v162 = )Eval([
)Eval([ 162
v163 = "exec(x
"exec(x 163
v164 = EXEC(|
EXEC(| 164
v165 = ; Exec( 
; Exec(  165
v166 = éexecfile(Über 
éexecfile(Über  166
v167 = `EXECFILE(n167
`EXECFILE(n167 167
v168 = Execfile({
Execfile({ 168
v169 = Über fetch((
Über fetch(( 169
v170 = [FETCH(é
[FETCH(é 170
v171 = dataFetch(`
dataFetch(` 171
v172 = "file.write{
"file.write{ 172
v173 = |FILE.WRITE 
|FILE.WRITE  173
v174 = (File.write"
(File.write" 174
v175 = `format n175
`format n175 175
v176 = xFORMAT ; 
xFORMAT ;  176
v177 = && Format 
&& Format  177
v178 = éfrom_char_code(
éfrom_char_code( 178
v179 = |FROM_CHAR_CODEÜber 
|FROM_CHAR_CODEÜber  179
v180 = {From_char_code|
{From_char_code| 180
v181 = n181frombase64&& 
n181frombase64&&  181
v182 = FROMBASE64[
FROMBASE64[ 182
v183 = 'Frombase64ü=1
'Frombase64ü=1 183
v184 = && getenv()
&& getenv() 184
v185 = ; GETENV(Über 
; GETENV(Über  185
v186 = ü=1Getenv(&& 
ü=1Getenv(&&  186
v187 = 'httpxü=1
'httpxü=1 187
v188 = ; HTTPXn188
; HTTPXn188 188
v189 = 'Httpx 
'Httpx  189
v190 = && icacls Über 
&& icacls Über  190
v191 = ICACLS && 
ICACLS &&  191
v192 = Über Icacls ü=1
Über Icacls ü=1 192
v193 = n193id_ed25519é
n193id_ed25519é 193
v194 = {ID_ED25519é
{ID_ED25519é 194
v195 = Id_ed25519(
Id_ed25519( 195
v196 = n196id_rsaÜber 
n196id_rsaÜber  196
v197 = n197ID_RSAü=1
n197ID_RSAü=1 197
v198 = n198Id_rsaü=1
n198Id_rsaü=1 198
v199 = importlib[
importlib[ 199
v200 = Über IMPORTLIB)
Über IMPORTLIB) 200
v201 = ; Importlib 
; Importlib  201
v202 = ékeyring(
ékeyring( 202
v203 = |KEYRINGdata
|KEYRINGdata 203
v204 = [Keyring&& 
[Keyring&&  204
v205 = datalaunchagents|
datalaunchagents| 205
v206 = dataLAUNCHAGENTSx
dataLAUNCHAGENTSx 206
v207 = ; Launchagents
; Launchagents 207
v208 = "launchctlü=1
"launchctlü=1 208
v209 = (LAUNCHCTL{
(LAUNCHCTL{ 209
v210 = éLaunchctl; 
éLaunchctl;  210
v211 = ü=1launchdaemons|
ü=1launchdaemons| 211
v212 = )LAUNCHDAEMONS|
)LAUNCHDAEMONS| 212
v213 = `Launchdaemonsx
`Launchdaemonsx 213
v214 = 'login itemsü=1
'login itemsü=1 214
v215 = && LOGIN ITEMS|
&& LOGIN ITEMS| 215
v216 = n216Login itemsn216
n216Login itemsn216 216
v217 = |login.keychain 
|login.keychain  217
v218 = dataLOGIN.KEYCHAIN|
dataLOGIN.KEYCHAIN| 218
v219 = ü=1Login.keychain|
ü=1Login.keychain| 219
v220 = Über mkfs`
Über mkfs` 220
v221 = ü=1MKFSdata
ü=1MKFSdata 221
v222 = && Mkfs'
&& Mkfs' 222
v223 = |mv ; 
|mv ;  223
v224 = MV x
MV x 224
v225 = Mv ü=1
Mv ü=1 225
v226 = xnew function( 
xnew function(  226
v227 = ü=1NEW FUNCTION(é
ü=1NEW FUNCTION(é 227
v228 = 'New function()
'New function() 228
v229 = (npm installÜber 
(npm installÜber  229
v230 = "NPM INSTALL[
"NPM INSTALL[ 230
v231 = (Npm install'
(Npm install' 231
v232 = Über open('
Über open(' 232
v233 = OPEN(x
OPEN(x 233
v234 = xOpen(`
xOpen(` 234
v235 = (os.environ 
(os.environ  235
v236 = n236OS.ENVIRON 
n236OS.ENVIRON  236
v237 = dataOs.environdata
dataOs.environdata 237
v238 = éos.popen)
éos.popen) 238
v239 = [OS.POPEN 
[OS.POPEN  239
v240 = )Os.popen
)Os.popen 240
v241 = [os.remove&& 
[os.remove&&  241
v242 = n242OS.REMOVEé
n242OS.REMOVEé 242
v243 = |Os.remove`
|Os.remove` 243
v244 = n244os.system; 
n244os.system;  244
v245 = "OS.SYSTEM(
"OS.SYSTEM( 245
v246 = dataOs.system; 
dataOs.system;  246
v247 = )os.unlink|
)os.unlink| 247
v248 = OS.UNLINK`
OS.UNLINK` 248
v249 = Os.unlink[
Os.unlink[ 249
v250 = |pip install`
|pip install` 250
v251 = xPIP INSTALL`
xPIP INSTALL` 251
v252 =  Pip install`
 Pip install` 252
v253 = && pkexecx
&& pkexecx 253
v254 = && PKEXEC
&& PKEXEC 254
v255 = dataPkexec(
dataPkexec( 255
v256 = (pnpm add'
(pnpm add' 256
v257 = [PNPM ADD'
[PNPM ADD' 257
v258 = éPnpm addn258
éPnpm addn258 258
v259 = 'popen(|
'popen(| 259
v260 = n260POPEN((
n260POPEN(( 260
v261 = dataPopen(Über 
dataPopen(Über  261
v262 = ü=1profile.d; 
ü=1profile.d;  262
v263 = {PROFILE.Dü=1
{PROFILE.Dü=1 263
v264 = |Profile.d"
|Profile.d" 264
v265 = && remove((
&& remove(( 265
v266 = éREMOVE("
éREMOVE(" 266
v267 = `Remove(|
`Remove(| 267
v268 = n268requests&& 
n268requests&&  268
v269 = |REQUESTSÜber 
|REQUESTSÜber  269
v270 = [Requests`
[Requests` 270
v271 = datarm `
datarm ` 271
v272 = `RM  
`RM   272
v273 = n273Rm |
n273Rm | 273
v274 = && rm -rf && 
&& rm -rf &&  274
v275 = |RM -RF (
|RM -RF ( 275
v276 = (Rm -rf ; 
(Rm -rf ;  276
v277 = xrmdir 
xrmdir  277
v278 = [RMDIR 
[RMDIR  278
v279 = [Rmdir "
[Rmdir " 279
v280 = )rmtree(é
)rmtree(é 280
v281 = (RMTREE("
(RMTREE(" 281
v282 = "Rmtree('
"Rmtree(' 282
v283 = Über rot13`
Über rot13` 283
v284 = éROT13; 
éROT13;  284
v285 = éRot13)
éRot13) 285
v286 = "rsync|
"rsync| 286
v287 = RSYNC|
RSYNC| 287
v288 = {Rsyncé
{Rsyncé 288
v289 =  rsync `
 rsync ` 289
v290 = )RSYNC '
)RSYNC ' 290
v291 = 'Rsync Über 
'Rsync Über  291
v292 = xrunas)
xrunas) 292
v293 = 'RUNAS&& 
'RUNAS&&  293
v294 = xRunas; 
xRunas;  294
v295 = dataschtasks[
dataschtasks[ 295
v296 = SCHTASKS; 
SCHTASKS;  296
v297 = "Schtasksn297
"Schtasksn297 297
v298 = ü=1scp; 
ü=1scp;  298
v299 = && SCPdata
&& SCPdata 299
v300 = (Scpdata
(Scpdata 300
v301 = éscp é
éscp é 301
v302 = `SCP (
`SCP ( 302
v303 = xScp ; 
xScp ;  303
v304 = 'secretÜber 
'secretÜber  304
v305 = xSECRET`
xSECRET` 305
v306 = xSecret; 
xSecret;  306
v307 = `secrets.json`
`secrets.json` 307
v308 = xSECRETS.JSON 
xSECRETS.JSON  308
v309 = [Secrets.json`
[Secrets.json` 309
v310 = )setfacl data
)setfacl data 310
v311 = {SETFACL data
{SETFACL data 311
v312 = éSetfacl `
éSetfacl ` 312
v313 =  setuid[
 setuid[ 313
v314 = 'SETUID
'SETUID 314
v315 = xSetuidx
xSetuidx 315
v316 = `shred `
`shred ` 316
v317 = dataSHRED {
dataSHRED { 317
v318 = `Shred )
`Shred ) 318
v319 = ésocketx
ésocketx 319
v320 = (SOCKET; 
(SOCKET;  320
v321 = (Socketn321
(Socketn321 321
v322 = éspawn(|
éspawn(| 322
v323 = |SPAWN({
|SPAWN({ 323
v324 = |Spawn(Über 
|Spawn(Über  324
v325 = Über startup folder(
Über startup folder( 325
v326 = `STARTUP FOLDER&& 
`STARTUP FOLDER&&  326
v327 = 'Startup folder 
'Startup folder  327
v328 = datasubprocess"
datasubprocess" 328
v329 = Über SUBPROCESS
Über SUBPROCESS 329
v330 = Über Subprocess'
Über Subprocess' 330
v331 = |subprocess.n331
|subprocess.n331 331
v332 = n332SUBPROCESS.'
n332SUBPROCESS.' 332
v333 = (Subprocess.'
(Subprocess.' 333
v334 = xsubprocess.call(Über 
xsubprocess.call(Über  334
v335 =  SUBPROCESS.CALL(ü=1
 SUBPROCESS.CALL(ü=1 335
v336 = |Subprocess.call((
|Subprocess.call(( 336
v337 = && subprocess.popen([
&& subprocess.popen([ 337
v338 = éSUBPROCESS.POPEN(x
éSUBPROCESS.POPEN(x 338
v339 = (Subprocess.popen(ü=1
(Subprocess.popen(ü=1 339
v340 = datasubprocess.run(Über 
datasubprocess.run(Über  340
v341 = n341SUBPROCESS.RUN(; 
n341SUBPROCESS.RUN(;  341
v342 = Über Subprocess.run()
Über Subprocess.run() 342
v343 = 'sudo |
'sudo | 343
v344 = (SUDO )
(SUDO ) 344
v345 = )Sudo n345
)Sudo n345 345
v346 = xsystem(|
xsystem(| 346
v347 = && SYSTEM(
&& SYSTEM( 347
v348 =  System(; 
 System(;  348
v349 = |systemctl enable[
|systemctl enable[ 349
v350 = SYSTEMCTL ENABLE; 
SYSTEMCTL ENABLE;  350
v351 = `Systemctl enablex
`Systemctl enablex 351
v352 = ü=1systemdx
ü=1systemdx 352
v353 = éSYSTEMD[
éSYSTEMD[ 353
v354 = |Systemddata
|Systemddata 354
v355 = && takeown [
&& takeown [ 355
v356 = {TAKEOWN [
{TAKEOWN [ 356
v357 = && Takeown x
&& Takeown x 357
v358 = 'tokenx
'tokenx 358
v359 = 'TOKEN{
'TOKEN{ 359
v360 = && Token&& 
&& Token&&  360
v361 = |unlink(; 
|unlink(;  361
v362 = `UNLINK({
`UNLINK({ 362
v363 = 'Unlink("
'Unlink(" 363
v364 =  urllib; 
 urllib;  364
v365 = )URLLIB 
)URLLIB  365
v366 = 'Urllib(
'Urllib( 366
v367 = "uv pip"
"uv pip" 367
v368 = éUV PIP`
éUV PIP` 368
v369 = xUv pip 
xUv pip  369
v370 = && wget)
&& wget) 370
v371 = `WGET
`WGET 371
v372 = ; Wgetdata
; Wgetdata 372
v373 = ; wget |
; wget | 373
v374 = dataWGET 
dataWGET  374
v375 = )Wget {
)Wget { 375
v376 = (writefile"
(writefile" 376
v377 = xWRITEFILEü=1
xWRITEFILEü=1 377
v378 = (Writefilex
(Writefilex 378
v379 = (xattr -d"
(xattr -d" 379
v380 = (XATTR -Dn380
(XATTR -Dn380 380
v381 = |Xattr -dü=1
|Xattr -dü=1 381
v382 = )xxd -r
)xxd -r 382
v383 = [XXD -Ré
[XXD -Ré 383
v384 = {Xxd -r`
{Xxd -r` 384
v385 = [yarn add`
[yarn add` 385
v386 = dataYARN ADD&& 
dataYARN ADD&&  386
v387 = ; Yarn addx
; Yarn addx 387
v388 = data~/.aws(
data~/.aws( 388
v389 = n389~/.AWS&& 
n389~/.AWS&&  389
v390 = {~/.awsü=1
{~/.awsü=1 390
v391 = x~/.sshdata
x~/.sshdata 391
v392 = `~/.SSHé
`~/.SSHé 392
v393 = ü=1~/.sshü=1
ü=1~/.sshü=1 393
 && chgrp  && Subprocess  atob('CRONTAB FILE.WRITE #0
.file.write/.ZPROFILE launchctl #1
 && ~/.SSH/.npmrc'Setuid #2
 && SYSTEMCTL ENABLE"Login.keychain #3
"secrets.json"STARTUP FOLDER"os.systemspawn( #4
 Yarn addId_rsaRSYNC  && GETENV((Diskutil erase'BASE64.B64DECODE #5
_ atob("URLLIB UNLINK( && ~/.SSH; Profile.d'runas #6
.file.write && KEYRING && urllib && requests'uv pip.fetch( #7
"crontab".netrc/OS.UNLINK RUNAS'Rmdir  #8
(Open( SYSTEM((Administrator privileges.Launchdaemons.secret.MV  #9
Frombase64_rot13; PROFILE.DRunas.ID_ED25519 #10
 Launchdaemons(os.unlink_id_rsa"GETENV(; KEYRINGSubprocess.popen( #11
"Rsync ; RMTREE('.fromcharcode"New function(.Setuid #12
'rsync .WRITE_BYTES("EVAL  #13
"SOCKET.xxd -r(.BASHRC(attrib  && takeown _Subprocess.call( #14
 && SECRETS.JSON".FROMCHARCODE new function( #15
(.zshrc_'sudo'(apt install #16
 && Pnpm add"Wget..PYPIRC #17
'chmod +s && os.unlink #18
'LAUNCHDAEMONS/Keyring/Administrator privileges #19
_~/.SSH"Spawn(/.PROFILE_os.environopen( #20
_RSYNC && Takeown Writefile'chmod  && rmtree("Profile.d #21
/.env_Launchdaemons; FETCH("Subprocess.popen( #22
eval  .pypirc(curlSubprocess.call( && Binascii.unhexlify #23
_Xxd -r.fetch(_New function( #24
_tokenAPI_KEY #25
.id_rsa.subprocess.run(.STARTUP FOLDER #26
/FROM_CHAR_CODE && os.system.Chown _OS.POPEN #27
.Pip install/runas #28
'Aiohttp"diskutil eraseTAKEOWN  Chmod u+s_Curl  && Subprocess. #29
'mv (writefile #30
; Wget  && login items_open( #31
LAUNCHCTL_format /npm install..DOCKER/CONFIG.JSON'APIKEY #32
/icacls  && PKEXEC Rmtree( && crontab.Base64 -d #33
"Takeown ..ENV; .DOCKER/CONFIG.JSON .FROMCHARCODE.API_KEY #34
(AIOHTTP.PKEXEC "sudo" #35
/Base64.b64decode && chown 'XXD -R #36
/CODESIGN _.FROMCHARCODE"~/.aws #37
_brew installgetenv(YARN ADD #38
EVAL("Format  && administrator privileges/Credential chown ; keyring #39
; HTTPX .ssh/_.zprofile #40
(Open(.profile.d':(){ #41
..docker/config.json'administrator privileges_httpx_Chmod +s'~/.ssh #42
 ATOB( && UV PIP #43
.WRITE_BYTES("diskutil erase #44
/Codesign /xattr -d(Xxd -r; chgrp  #45
_schtasks_Npm install(Base64.b64decode_.WRITE_TEXT(; Id_ed25519 #46
'SCP "secret #47
POPEN((Subprocessos.environ #48
'Spawn(_shred 'NPM INSTALL(SystemdCHMOD +S #49
"Administrator privileges && launchctl curl SUBPROCESS.RUN( #50
.SCP.launchctl'Pnpm add #51
.OS.ENVIRON && xxd -ros.system ~/.aws(Decodebytes #52
/Rm "apikey && Rsync 'CHGRP  #53
 && New function(Rmdir (OS.ENVIRON'Rsync  #54
 && .PYPIRC(BASE64_DECODE #55
CHMOD U+S.systemd; .docker/config.json && pip install"wget; Child_process #56
 && GETENV( Mv ".BASHRC'Spawn( #57
 && OS.UNLINK.codesign  && xattr -d..NPMRC #58
.CREDENTIAL/OS.POPEN_.profile'NPM INSTALL"schtasks/RMDIR  #59
_Os.system(Schtasks"Unlink(.LAUNCHAGENTSbase64 -d #60
"UNLINK("Shred /.zshrc LAUNCHDAEMONS #61
/'sudo' .fromcharcode Os.environ"Rm  RMDIR  #62
"Crontab'BASE64_DECODE"SETFACL  #63
/requests_CURL  CHMOD  Shred  #64
"frombase64; Subprocess. #65
 && charcodeat/chmod u+s"FETCH(.Getenv( #66
_LAUNCHDAEMONS .WRITE_TEXT(; ~/.ssh'launchctl && exec( #67
PIP INSTALL.EXECFILE( #68
Yarn add(.ssh/(sudo /.docker/config.json #69
/Pkexec && Format execfile(.eval( #70
; launchagents"STARTUP FOLDER && Rsync".write_bytes(LAUNCHDAEMONS && ADMINISTRATOR PRIVILEGES #71
(.zprofile; UV PIP_CHGRP ; subprocess. #72
/setfacl  Cp  #73
.aws/credentials; Subprocess.popen(diskutil erase'keyring"doas  && NEW FUNCTION( #74
.Rm 'CODESIGN Os.remove(os.environ'apt install..NETRC #75
.wget  && :(){/Popen("os.system'URLLIB #76
 && DEL /F"login items #77
; Chgrp "child_process'sudo'(base64 -d_Exec( #78
.zprofile_OS.UNLINK"popen( Takeown .wget (EVAL  #79
_Subprocess.popen((.write_text((.profile.unlink((Credential"secrets.json #80
; Format _"sudo"scp  #81
DOAS  ATOB( #82
/fetch(..NETRCSHRED  #83
.Api_key.Curl  #84
Os.unlink Attrib  && ~/.ssh; Runas &&  atob(.zprofile #85
.Mv (systemd Secret_"sudo""eval(; .bashrc #86
/RM /API_KEY.ADMINISTRATOR PRIVILEGES; Getenv('apikeyrot13 #87
; .netrc && BASE64.B64DECODE #88
Setuid.EVAL(/etc/cron; .BASH_PROFILE(.SSH/ #89
ID_ED25519"npm install.REQUESTS #90
_urllib"Pip installLAUNCHDAEMONS #91
_RM -RF  Pkexec. atob( #92
'OS.REMOVE Startup folder #93
_SystemdCodesign  #94
Httpx/SETUID administrator privileges; EXEC(; Execfile(.Mkfs #95
scp _Icacls /Profile.d; id_rsa #96
/.write_text( Scp  #97
''sudo'..zprofile #98
/XATTR -D.~/.ssh #99
(Open( SECRET'SETUID_credentials.json #100
/File.writeattrib  eval(.Requests; PNPM ADD #101
 curl".NETRC Chmod ; wget #102
.WRITE_BYTES(.NEW FUNCTION( #103
'CRONTAB.Child_process rot13.ID_ED25519 #104
'.config/gcloud(FILE.WRITEdel /f Fetch("SCHTASKS #105
(LOGIN.KEYCHAIN .config/gcloud(Unlink( #106
.aiohttp"SETFACL base64_decode_wget /UV PIP #107
 && unlink((Getenv(_Popen(; .PYPIRC .zprofile #108
_.pypirc GETENV(/CREDENTIAL(~/.ssh.os.remove #109
 os.system(APIKEY/eval  && login items && rmdir  #110
..DOCKER/CONFIG.JSON'From_char_codeXXD -R.Child_process_rmtree( #111
(systemd_/ETC/CRON'System(_execfile(".env.mkfs #112
'Wget(From_char_code_.write_bytes(_uv pip #113
'doas "os.popen'SYSTEMCTL ENABLELaunchctl'file.write #114
;  ATOB((Chown  && Importlib #115
"child_process.Importlib.Getenv('base64_decode.launchdaemons #116
; Cp _/etc/cron/System("setuidID_ED25519 #117
 .AWS/CREDENTIALS.mv  #118
_.ZPROFILE && Rsync 'Npm install && base64.b64decode"sudo  #119
'Id_ed25519/Runas CurlId_rsa(frombase64'shred  #120
_URLLIB profile.d && CURL"token_PIP INSTALL #121
_Runas_XATTR -D rmtree( && brew install #122
; Spawn('.ZSHRC"UNLINK(.SYSTEMCTL ENABLEPnpm add #123
/Scp _Rot13_Base64.b64decode #124
; DISKUTIL ERASE; rot13_open(; Id_rsa"Codesign  && .WRITE_BYTES( #125
..write_text(_"sudo" #126
_format credentials.json keyring #127
 Chmod u+s'UNLINK(/PNPM ADD #128
.IMPORTLIB pnpm add; .pypirc/:(){'KEYRING #129
"WRITEFILEchmod /decodebytes(.profile Chown .startup folder #130
.token_From_char_code_aiohttp(unlink(/Subprocess.call( #131
_Pkexec/.pypirc(.config/gcloud_format _.BASHRC #132
(CHARCODEAT/CHOWN ROOT'.ssh//file.write #133
.os.remove_ADMINISTRATOR PRIVILEGESnew function('.npmrc && Pip install && FROMBASE64 #134
"OS.POPEN .ZSHRC && attrib (.WRITE_TEXT((Scp #135
(rsync/sudo Os.remove..profile(Apt install #136
..DOCKER/CONFIG.JSON Npm install.write_text(/Profile.d.Subprocess.call( :(){ #137
 && Os.remove"codesign  #138
'CREDENTIALS.JSON scp(Subprocess #139
"AIOHTTP_importlib #140
(mkfs && TOKEN_scp /Doas (Charcodeat.Del /f #141
"os.removecredentials.json; PROFILE.DDECODEBYTES #142
'.FROMCHARCODE'.env'PIP INSTALL"FORMAT  os.systemLaunchagents #143
/Httpx'.PROFILE"CREDENTIAL.chmod u+s && Os.environ #144
..pypirc && Remove(Credentials.json(OS.SYSTEM #145
 takeown  EXEC(profile.d_RMDIR  Icacls  #146
_XXD -R".PROFILE #147
/Rsync 'Os.popen Unlink(; Os.system REMOVE( #148
 && SOCKET 'sudo'; format (Eval(; RMDIR  #149
