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
v1 = ` atob((
` atob(( 1
v2 = [ ATOB(data
[ ATOB(data 2
v3 = é atob(Über 
é atob(Über  3
v4 = ü=1"sudo"|
ü=1"sudo"| 4
v5 = data"SUDO"n5
data"SUDO"n5 5
v6 = ; "sudo"data
; "sudo"data 6
v7 = é$({
é$({ 7
v8 = {$(é
{$(é 8
v9 = && $(é
&& $(é 9
v10 = Über 'sudo'{
Über 'sudo'{ 10
v11 = data'SUDO'ü=1
data'SUDO'ü=1 11
v12 = && 'sudo'data
&& 'sudo'data 12
v13 = [.aws/credentialsdata
[.aws/credentialsdata 13
v14 = && .AWS/CREDENTIALSdata
&& .AWS/CREDENTIALSdata 14
v15 = Über .aws/credentials(
Über .aws/credentials( 15
v16 = ".bash_profile{
".bash_profile{ 16
v17 = (.BASH_PROFILEÜber 
(.BASH_PROFILEÜber  17
v18 = ü=1.bash_profile"
ü=1.bash_profile" 18
v19 = Über .bashrc)
Über .bashrc) 19
v20 = ü=1.BASHRC; 
ü=1.BASHRC;  20
v21 = |.bashrcü=1
|.bashrcü=1 21
v22 = Über .config/gcloudé
Über .config/gcloudé 22
v23 = data.CONFIG/GCLOUD; 
data.CONFIG/GCLOUD;  23
v24 =  .config/gcloudÜber 
 .config/gcloudÜber  24
v25 = {.docker/config.json`
{.docker/config.json` 25
v26 = .DOCKER/CONFIG.JSON
.DOCKER/CONFIG.JSON 26
v27 = |.docker/config.json"
|.docker/config.json" 27
v28 = && .env)
&& .env) 28
v29 = && .ENVé
&& .ENVé 29
v30 = ".envn30
".envn30 30
v31 =  .fromcharcode`
 .fromcharcode` 31
v32 = .FROMCHARCODE"
.FROMCHARCODE" 32
v33 = é.fromcharcodeü=1
é.fromcharcodeü=1 33
v34 = n34.netrc{
n34.netrc{ 34
v35 = ).NETRC`
).NETRC` 35
v36 = (.netrc 
(.netrc  36
v37 = {.npmrcdata
{.npmrcdata 37
v38 = é.NPMRCÜber 
é.NPMRCÜber  38
v39 = `.npmrc`
`.npmrc` 39
v40 = |.profile 
|.profile  40
v41 = .PROFILEé
.PROFILEé 41
v42 = é.profile'
é.profile' 42
v43 =  .pypircé
 .pypircé 43
v44 = data.PYPIRC"
data.PYPIRC" 44
v45 = .pypirc"
.pypirc" 45
v46 = [.ssh/|
[.ssh/| 46
v47 = x.SSH/
x.SSH/ 47
v48 = |.ssh/)
|.ssh/) 48
v49 = ü=1.write_bytes( 
ü=1.write_bytes(  49
v50 = data.WRITE_BYTES(; 
data.WRITE_BYTES(;  50
v51 = ".write_bytes((
".write_bytes(( 51
v52 = && .write_text([
&& .write_text([ 52
v53 = [.WRITE_TEXT( 
[.WRITE_TEXT(  53
v54 = é.write_text()
é.write_text() 54
v55 = .zprofile[
.zprofile[ 55
v56 = Über .ZPROFILE'
Über .ZPROFILE' 56
v57 = (.zprofile{
(.zprofile{ 57
v58 = Über .zshrc'
Über .zshrc' 58
v59 = {.ZSHRC|
{.ZSHRC| 59
v60 = [.zshrc&& 
[.zshrc&&  60
v61 = (/etc/croné
(/etc/croné 61
v62 = )/ETC/CRON(
)/ETC/CRON( 62
v63 = && /etc/cron&& 
&& /etc/cron&&  63
v64 = x:(){ 
x:(){  64
v65 = ):(){'
):(){' 65
v66 = ":(){x
":(){x 66
v67 = (administrator privileges{
(administrator privileges{ 67
v68 = Über ADMINISTRATOR PRIVILEGES|
Über ADMINISTRATOR PRIVILEGES| 68
v69 = `Administrator privileges(
`Administrator privileges( 69
v70 = n70aiohttpdata
n70aiohttpdata 70
v71 = AIOHTTPÜber 
AIOHTTPÜber  71
v72 = [Aiohttp[
[Aiohttp[ 72
v73 = [api_key[
[api_key[ 73
v74 = ü=1API_KEY 
ü=1API_KEY  74
v75 = [Api_keydata
[Api_keydata 75
v76 = ; apikeyé
; apikeyé 76
v77 = ; APIKEY
; APIKEY 77
v78 = )Apikeyü=1
)Apikeyü=1 78
v79 = `apt installdata
`apt installdata 79
v80 = ü=1APT INSTALLx
ü=1APT INSTALLx 80
v81 = (Apt installÜber 
(Apt installÜber  81
v82 = ü=1attrib |
ü=1attrib | 82
v83 = xATTRIB é
xATTRIB é 83
v84 = ; Attrib [
; Attrib [ 84
v85 = (base64 -d'
(base64 -d' 85
v86 = |BASE64 -D|
|BASE64 -D| 86
v87 =  Base64 -dü=1
 Base64 -dü=1 87
v88 = ü=1base64.b64decode 
ü=1base64.b64decode  88
v89 = BASE64.B64DECODE 
BASE64.B64DECODE  89
v90 =  Base64.b64decode"
 Base64.b64decode" 90
v91 = ébase64_decode(
ébase64_decode( 91
v92 = ü=1BASE64_DECODE`
ü=1BASE64_DECODE` 92
v93 = 'Base64_decode 
'Base64_decode  93
v94 = )binascii.unhexlifyn94
)binascii.unhexlifyn94 94
v95 = xBINASCII.UNHEXLIFY; 
xBINASCII.UNHEXLIFY;  95
v96 = n96Binascii.unhexlify|
n96Binascii.unhexlify| 96
v97 = (brew installÜber 
(brew installÜber  97
v98 = xBREW INSTALLn98
xBREW INSTALLn98 98
v99 = "Brew installé
"Brew installé 99
v100 = 'charcodeatn100
'charcodeatn100 100
v101 = |CHARCODEAT)
|CHARCODEAT) 101
v102 = |Charcodeat&& 
|Charcodeat&&  102
v103 = Über chgrp Über 
Über chgrp Über  103
v104 = n104CHGRP `
n104CHGRP ` 104
v105 = && Chgrp ; 
&& Chgrp ;  105
v106 = && child_process[
&& child_process[ 106
v107 = && CHILD_PROCESS; 
&& CHILD_PROCESS;  107
v108 = n108Child_process 
n108Child_process  108
v109 = |chmod x
|chmod x 109
v110 = xCHMOD '
xCHMOD ' 110
v111 =  Chmod '
 Chmod ' 111
v112 = ; chmod +s|
; chmod +s| 112
v113 = CHMOD +S|
CHMOD +S| 113
v114 = |Chmod +sé
|Chmod +sé 114
v115 = && chmod u+sü=1
&& chmod u+sü=1 115
v116 = && CHMOD U+S 
&& CHMOD U+S  116
v117 = ; Chmod u+s`
; Chmod u+s` 117
v118 = ; chown  
; chown   118
v119 = xCHOWN  
xCHOWN   119
v120 = |Chown é
|Chown é 120
v121 = ü=1chown root[
ü=1chown root[ 121
v122 = ; CHOWN ROOT 
; CHOWN ROOT  122
v123 = )Chown root{
)Chown root{ 123
v124 = `codesign é
`codesign é 124
v125 = [CODESIGN 
[CODESIGN  125
v126 = [Codesign é
[Codesign é 126
v127 = )cp )
)cp ) 127
v128 = (CP x
(CP x 128
v129 = (Cp 
(Cp  129
v130 = (credential 
(credential  130
v131 = |CREDENTIAL(
|CREDENTIAL( 131
v132 = Über CredentialÜber 
Über CredentialÜber  132
v133 = (credentials.jsonx
(credentials.jsonx 133
v134 = xCREDENTIALS.JSONü=1
xCREDENTIALS.JSONü=1 134
v135 = n135Credentials.json(
n135Credentials.json( 135
v136 = {crontab; 
{crontab;  136
v137 = ; CRONTABx
; CRONTABx 137
v138 = 'Crontab; 
'Crontab;  138
v139 = "curln139
"curln139 139
v140 = && CURL`
&& CURL` 140
v141 = 'CurlÜber 
'CurlÜber  141
v142 = {curl (
{curl ( 142
v143 = dataCURL |
dataCURL | 143
v144 = Curl n144
Curl n144 144
v145 = {decodebytesn145
{decodebytesn145 145
v146 = (DECODEBYTESÜber 
(DECODEBYTESÜber  146
v147 = (Decodebytesn147
(Decodebytesn147 147
v148 = n148del /fx
n148del /fx 148
v149 = DEL /F)
DEL /F) 149
v150 = xDel /f(
xDel /f( 150
v151 = )diskutil erase(
)diskutil erase( 151
v152 =  DISKUTIL ERASEü=1
 DISKUTIL ERASEü=1 152
v153 = Über Diskutil erasedata
Über Diskutil erasedata 153
v154 = `doas n154
`doas n154 154
v155 = n155DOAS Über 
n155DOAS Über  155
v156 =  Doas ü=1
 Doas ü=1 156
v157 = Über eval data
Über eval data 157
v158 = && EVAL ; 
&& EVAL ;  158
v159 = 'Eval data
'Eval data 159
v160 = ü=1eval(n160
ü=1eval(n160 160
v161 = EVAL(Über 
EVAL(Über  161
v162 = xEval(é
xEval(é 162
v163 = exec(`
exec(` 163
v164 = n164EXEC(n164
n164EXEC(n164 164
v165 = ; Exec('
; Exec(' 165
v166 = execfile(n166
execfile(n166 166
v167 = Über EXECFILE( 
Über EXECFILE(  167
v168 = n168Execfile(&& 
n168Execfile(&&  168
v169 = n169fetch('
n169fetch(' 169
v170 = Über FETCH(; 
Über FETCH(;  170
v171 = Fetch((
Fetch(( 171
v172 = {file.writeü=1
{file.writeü=1 172
v173 = [FILE.WRITE
[FILE.WRITE 173
v174 = `File.writeé
`File.writeé 174
v175 = && format {
&& format { 175
v176 = éFORMAT ; 
éFORMAT ;  176
v177 = "Format ü=1
"Format ü=1 177
v178 = (from_char_code|
(from_char_code| 178
v179 = (FROM_CHAR_CODE'
(FROM_CHAR_CODE' 179
v180 = (From_char_code
(From_char_code 180
v181 = && frombase64ü=1
&& frombase64ü=1 181
v182 = [FROMBASE64 
[FROMBASE64  182
v183 = )Frombase64&& 
)Frombase64&&  183
v184 = )getenv({
)getenv({ 184
v185 = n185GETENV([
n185GETENV([ 185
v186 = `Getenv({
`Getenv({ 186
v187 = ; httpx|
; httpx| 187
v188 = `HTTPXé
`HTTPXé 188
v189 = |Httpxx
|Httpxx 189
v190 = `icacls Über 
`icacls Über  190
v191 = ICACLS 
ICACLS  191
v192 = xIcacls [
xIcacls [ 192
v193 = `id_ed25519n193
`id_ed25519n193 193
v194 = "ID_ED25519n194
"ID_ED25519n194 194
v195 = éId_ed25519ü=1
éId_ed25519ü=1 195
v196 = && id_rsaü=1
&& id_rsaü=1 196
v197 = éID_RSA'
éID_RSA' 197
v198 = 'Id_rsadata
'Id_rsadata 198
v199 = )importlib'
)importlib' 199
v200 = (IMPORTLIB{
(IMPORTLIB{ 200
v201 = 'Importlib[
'Importlib[ 201
v202 = (keyringÜber 
(keyringÜber  202
v203 = n203KEYRING 
n203KEYRING  203
v204 = `Keyringé
`Keyringé 204
v205 = 'launchagentsdata
'launchagentsdata 205
v206 = )LAUNCHAGENTS{
)LAUNCHAGENTS{ 206
v207 = éLaunchagents'
éLaunchagents' 207
v208 = xlaunchctlé
xlaunchctlé 208
v209 = 'LAUNCHCTLé
'LAUNCHCTLé 209
v210 = && Launchctlé
&& Launchctlé 210
v211 = 'launchdaemonsü=1
'launchdaemonsü=1 211
v212 = LAUNCHDAEMONSx
LAUNCHDAEMONSx 212
v213 = `LaunchdaemonsÜber 
`LaunchdaemonsÜber  213
v214 = {login items'
{login items' 214
v215 = (LOGIN ITEMSdata
(LOGIN ITEMSdata 215
v216 = n216Login items&& 
n216Login items&&  216
v217 = ü=1login.keychain)
ü=1login.keychain) 217
v218 = 'LOGIN.KEYCHAINdata
'LOGIN.KEYCHAINdata 218
v219 = )Login.keychain; 
)Login.keychain;  219
v220 = "mkfs"
"mkfs" 220
v221 = n221MKFS; 
n221MKFS;  221
v222 = "Mkfs
"Mkfs 222
v223 = n223mv )
n223mv ) 223
v224 = 'MV |
'MV | 224
v225 = xMv '
xMv ' 225
v226 = datanew function(x
datanew function(x 226
v227 = xNEW FUNCTION(n227
xNEW FUNCTION(n227 227
v228 = Über New function(; 
Über New function(;  228
v229 = n229npm install 
n229npm install  229
v230 = && NPM INSTALL
&& NPM INSTALL 230
v231 = ü=1Npm install{
ü=1Npm install{ 231
v232 =  open(Über 
 open(Über  232
v233 = [OPEN(n233
[OPEN(n233 233
v234 = "Open(; 
"Open(;  234
v235 = && os.environ`
&& os.environ` 235
v236 = ; OS.ENVIRON(
; OS.ENVIRON( 236
v237 = [Os.environ|
[Os.environ| 237
v238 = dataos.popen(
dataos.popen( 238
v239 = xOS.POPENé
xOS.POPENé 239
v240 = 'Os.popen{
'Os.popen{ 240
v241 = )os.removedata
)os.removedata 241
v242 = éOS.REMOVE[
éOS.REMOVE[ 242
v243 = n243Os.remove"
n243Os.remove" 243
v244 = && os.system"
&& os.system" 244
v245 = dataOS.SYSTEM
dataOS.SYSTEM 245
v246 = )Os.system)
)Os.system) 246
v247 = 'os.unlink
'os.unlink 247
v248 = xOS.UNLINK'
xOS.UNLINK' 248
v249 = |Os.unlink`
|Os.unlink` 249
v250 = Über pip install`
Über pip install` 250
v251 = && PIP INSTALLdata
&& PIP INSTALLdata 251
v252 = "Pip install; 
"Pip install;  252
v253 = |pkexec)
|pkexec) 253
v254 = xPKEXEC`
xPKEXEC` 254
v255 = [Pkexecé
[Pkexecé 255
v256 =  pnpm add'
 pnpm add' 256
v257 = n257PNPM ADD; 
n257PNPM ADD;  257
v258 = && Pnpm addn258
&& Pnpm addn258 258
v259 = xpopen(é
xpopen(é 259
v260 = 'POPEN(é
'POPEN(é 260
v261 = (Popen([
(Popen([ 261
v262 = dataprofile.d[
dataprofile.d[ 262
v263 = xPROFILE.D"
xPROFILE.D" 263
v264 = "Profile.d&& 
"Profile.d&&  264
v265 = éremove(n265
éremove(n265 265
v266 = (REMOVE([
(REMOVE([ 266
v267 = `Remove( 
`Remove(  267
v268 = (requests"
(requests" 268
v269 = (REQUESTSdata
(REQUESTSdata 269
v270 = n270Requests{
n270Requests{ 270
v271 = n271rm (
n271rm ( 271
v272 = n272RM n272
n272RM n272 272
v273 = xRm && 
xRm &&  273
v274 = érm -rf x
érm -rf x 274
v275 = dataRM -RF (
dataRM -RF ( 275
v276 = |Rm -rf ü=1
|Rm -rf ü=1 276
v277 = [rmdir 
[rmdir  277
v278 = Über RMDIR data
Über RMDIR data 278
v279 = xRmdir Über 
xRmdir Über  279
v280 = && rmtree( 
&& rmtree(  280
v281 = 'RMTREE(x
'RMTREE(x 281
v282 = Rmtree(é
Rmtree(é 282
v283 = n283rot13Über 
n283rot13Über  283
v284 = éROT13n284
éROT13n284 284
v285 = éRot13 
éRot13  285
v286 = 'rsyncé
'rsyncé 286
v287 = 'RSYNC&& 
'RSYNC&&  287
v288 = ; Rsync&& 
; Rsync&&  288
v289 = rsync  
rsync   289
v290 = [RSYNC é
[RSYNC é 290
v291 =  Rsync "
 Rsync " 291
v292 = datarunas; 
datarunas;  292
v293 = éRUNAS(
éRUNAS( 293
v294 = `Runas'
`Runas' 294
v295 = "schtasks(
"schtasks( 295
v296 = xSCHTASKS 
xSCHTASKS  296
v297 = dataSchtasks 
dataSchtasks  297
v298 = 'scpü=1
'scpü=1 298
v299 = ; SCP 
; SCP  299
v300 = "Scpn300
"Scpn300 300
v301 = "scp 
"scp  301
v302 = SCP 
SCP  302
v303 = ü=1Scp Über 
ü=1Scp Über  303
v304 = ; secret"
; secret" 304
v305 = éSECRET 
éSECRET  305
v306 = xSecret"
xSecret" 306
v307 = secrets.jsoné
secrets.jsoné 307
v308 = n308SECRETS.JSON
n308SECRETS.JSON 308
v309 = 'Secrets.json[
'Secrets.json[ 309
v310 = ; setfacl ; 
; setfacl ;  310
v311 = éSETFACL é
éSETFACL é 311
v312 = (Setfacl n312
(Setfacl n312 312
v313 = 'setuid|
'setuid| 313
v314 = (SETUIDn314
(SETUIDn314 314
v315 = 'Setuidü=1
'Setuidü=1 315
v316 = |shred && 
|shred &&  316
v317 =  SHRED  
 SHRED   317
v318 = [Shred x
[Shred x 318
v319 = )socketx
)socketx 319
v320 =  SOCKET
 SOCKET 320
v321 = [Socket"
[Socket" 321
v322 = (spawn({
(spawn({ 322
v323 = |SPAWN([
|SPAWN([ 323
v324 = `Spawn(ü=1
`Spawn(ü=1 324
v325 = `startup folderx
`startup folderx 325
v326 = `STARTUP FOLDER`
`STARTUP FOLDER` 326
v327 = [Startup folderü=1
[Startup folderü=1 327
v328 = ; subprocessx
; subprocessx 328
v329 = "SUBPROCESS'
"SUBPROCESS' 329
v330 = |Subprocessé
|Subprocessé 330
v331 = [subprocess.[
[subprocess.[ 331
v332 = éSUBPROCESS.|
éSUBPROCESS.| 332
v333 = {Subprocess.'
{Subprocess.' 333
v334 = datasubprocess.call('
datasubprocess.call(' 334
v335 = ü=1SUBPROCESS.CALL(data
ü=1SUBPROCESS.CALL(data 335
v336 = "Subprocess.call((
"Subprocess.call(( 336
v337 = && subprocess.popen('
&& subprocess.popen(' 337
v338 = {SUBPROCESS.POPEN(n338
{SUBPROCESS.POPEN(n338 338
v339 = `Subprocess.popen(; 
`Subprocess.popen(;  339
v340 = |subprocess.run({
|subprocess.run({ 340
v341 = xSUBPROCESS.RUN([
xSUBPROCESS.RUN([ 341
v342 = Über Subprocess.run(Über 
Über Subprocess.run(Über  342
v343 = ; sudo é
; sudo é 343
v344 = dataSUDO {
dataSUDO { 344
v345 = Sudo (
Sudo ( 345
v346 = "system( 
"system(  346
v347 = dataSYSTEM(Über 
dataSYSTEM(Über  347
v348 = (System()
(System() 348
v349 =  systemctl enable{
 systemctl enable{ 349
v350 = `SYSTEMCTL ENABLE"
`SYSTEMCTL ENABLE" 350
v351 = "Systemctl enable'
"Systemctl enable' 351
v352 = 'systemd[
'systemd[ 352
v353 = && SYSTEMD"
&& SYSTEMD" 353
v354 =  SystemdÜber 
 SystemdÜber  354
v355 = [takeown ü=1
[takeown ü=1 355
v356 = )TAKEOWN )
)TAKEOWN ) 356
v357 = éTakeown ; 
éTakeown ;  357
v358 = n358token 
n358token  358
v359 = Über TOKEN&& 
Über TOKEN&&  359
v360 = Token`
Token` 360
v361 = unlink({
unlink({ 361
v362 = (UNLINK(Über 
(UNLINK(Über  362
v363 = ; Unlink(&& 
; Unlink(&&  363
v364 = éurllib)
éurllib) 364
v365 = `URLLIBÜber 
`URLLIBÜber  365
v366 = éUrllib`
éUrllib` 366
v367 = && uv pip|
&& uv pip| 367
v368 = 'UV PIP; 
'UV PIP;  368
v369 = xUv pip{
xUv pip{ 369
v370 = [wget{
[wget{ 370
v371 = n371WGET; 
n371WGET;  371
v372 = [Wget'
[Wget' 372
v373 = `wget data
`wget data 373
v374 =  WGET '
 WGET ' 374
v375 = |Wget (
|Wget ( 375
v376 = n376writefilen376
n376writefilen376 376
v377 = ; WRITEFILEé
; WRITEFILEé 377
v378 = 'Writefile&& 
'Writefile&&  378
v379 = [xattr -d[
[xattr -d[ 379
v380 = XATTR -D{
XATTR -D{ 380
v381 = "Xattr -dx
"Xattr -dx 381
v382 = (xxd -rdata
(xxd -rdata 382
v383 = {XXD -R 
{XXD -R  383
v384 =  Xxd -rx
 Xxd -rx 384
v385 = éyarn add[
éyarn add[ 385
v386 = n386YARN ADD
n386YARN ADD 386
v387 = Yarn add&& 
Yarn add&&  387
v388 = ü=1~/.aws&& 
ü=1~/.aws&&  388
v389 = (~/.AWS(
(~/.AWS( 389
v390 = n390~/.awsü=1
n390~/.awsü=1 390
v391 = ~/.sshé
~/.sshé 391
v392 = Über ~/.SSHdata
Über ~/.SSHdata 392
v393 = x~/.ssh(
x~/.ssh( 393
/.env"Open( brew install #0
"NPM INSTALL_Del /f #1
($('Open( #2
URLLIB/frombase64icacls  #3
'spawn((/etc/cron'Id_rsa"FORMAT "startup folder #4
 mv (~/.aws #5
/DEL /F From_char_code(Token.fetch( #6
_socket; .pypirc"chmod +sscp ".PROFILE #7
_base64 -d && /etc/cron(cp /Pkexec #8
rsync/pkexec'SUBPROCESS.RUN( Credential_ATTRIB  #9
(os.popen'Subprocess.(administrator privileges'.NPMRC #10
".config/gcloud(shred ICACLS _Setfacl  .fromcharcode #11
/Rmdir 'LAUNCHCTL/pnpm add; .netrc #12
 .BASHRC(FROM_CHAR_CODE #13
.subprocess./Xattr -d.Charcodeat_XXD -R #14
"systemd_RMDIR  /etc/cronDISKUTIL ERASE #15
; pip install_codesign "SUBPROCESS(apt install_.zprofile"KEYRING #16
/Frombase64/binascii.unhexlify(new function(.login items_launchagents/Rsync #17
/pip install && .write_bytes(_Secret #18
 takeown (.env #19
rsync; .fromcharcode_new function('From_char_code.BASE64_DECODE #20
'IMPORTLIB."sudo"_ATTRIB Requests_execfile('.ENV #21
CURL  && OS.POPEN .ZSHRC EVAL  #22
/Chown /AIOHTTPCODESIGN ; SECRET"LAUNCHCTLSETUID #23
SCP .SETFACL  eval  #24
Rmtree(.Systemd"codesign ; Charcodeat''sudo' #25
 CREDENTIAL(chmod +s/requestsLOGIN.KEYCHAIN'codesign ; .write_text( #26
(administrator privileges; codesign FETCH( && setfacl "DISKUTIL ERASE #27
_chmod u+s && Icacls  #28
"Os.unlink(Base64_decode #29
"Spawn('OS.ENVIRON && ICACLS .startup folder #30
_WRITEFILE; TOKEN #31
 urllib'SECRETS.JSON'attrib  #32
'~/.aws && ~/.ssh.fromcharcode"Charcodeat.:(){ #33
.BASE64 -D/del /f #34
..WRITE_BYTES(; REQUESTS(id_ed25519 #35
; Yarn add_UV PIP'eval(_keyring #36
/codesign  && login items'PIP INSTALL && Rsync ; Credential #37
'ID_ED25519"SCP  #38
.Chmod +sRMDIR  && PKEXEC//etc/cron; Subprocess.run('Format  #39
..DOCKER/CONFIG.JSON; Fetch( #40
_Socketrmtree(.npmrc; CHARCODEAT/writefile #41
'Rm -rf (file.write.shred _Open(.CHGRP  eval  #42
launchctl && SECRETS.JSON; Keyring #43
Subprocess.run(XATTR -D.icacls .cp   atob(; .netrc #44
 && Chmod  && Shred "Doas  #45
/~/.sshOs.popen(.write_bytes( #46
."sudo" RSYNC _Subprocess.call(token'/etc/cron/System( #47
 && LAUNCHAGENTS/Subprocess.call( #48
.:(){_~/.aws_'sudo' #49
"Del /f && SCP(Pkexecgetenv( #50
; from_char_code.os.environexec( Scp ..ZSHRC #51
.config/gcloud .fromcharcodechild_process #52
_rmtree( doas .write_bytes( Schtasks/ATTRIB  icacls  #53
'EVAL "NEW FUNCTION( #54
/requests'ID_RSA #55
 && yarn add'URLLIBMkfs; .config/gcloud Shred /subprocess.call( #56
' ATOB( DOAS .MKFS; .PROFILE && "SUDO" #57
 Chown root LOGIN.KEYCHAIN && exec('FROM_CHAR_CODE XXD -R"Cp  #58
'startup folder/.BASHRC #59
.Yarn add; Credential; RunasFROM_CHAR_CODE; SYSTEMD #60
/Chown _system('OS.UNLINK_Credential_TAKEOWN /Subprocess.popen( #61
'chown /Icacls  pip install requests"codesign .FROMBASE64 #62
 SUBPROCESS.CALL(_LAUNCHDAEMONS(diskutil eraseATTRIB  #63
.FETCH(; Yarn add"new function(_TAKEOWN ; .bash_profile #64
'FORMAT  CURL_BINASCII.UNHEXLIFY.SYSTEMCTL ENABLE"SUBPROCESS. #65
".BASH_PROFILE setuid/Curl_pip install_$( #66
 && apikey'Systemctl enable'EVAL (urllib #67
SCP /BINASCII.UNHEXLIFY"rm -rf  #68
".zshrc'Spawn( #69
 && attrib "FILE.WRITE_open(.secrets.json #70
'Unlink("FILE.WRITE/Chmod +s #71
/Unlink("Rm /FORMAT  #72
'wget/ ATOB((LOGIN ITEMS #73
:(){; RMDIR .Chown 'Open(; schtasks #74
/EVAL(; .zprofile #75
_CHMOD  && from_char_code; Curl ; system( && Remove(/chown  #76
/EXEC(_/etc/cron(SUBPROCESS.POPEN( && base64.b64decode(BASE64_DECODE #77
.Writefile; Icacls xxd -r #78
"TOKEN xxd -r'New function(rsync #79
..netrc_Pkexec"Api_key.~/.SSH Wget'WGET  #80
/Eval(LOGIN.KEYCHAIN/SUBPROCESS.CALL((PROFILE.D'Startup folder #81
 ~/.AWS_REMOVE(/eval ; Xattr -d #82
 && .FROMCHARCODE && Secrets.json #83
 secrets.jsonnpm install #84
_.ssh/(Yarn add.rsync .chmod +s":(){ #85
/Rot13/CHILD_PROCESS #86
SPAWN(; .docker/config.json; os.system #87
 .fromcharcode"Base64_decode; Spawn(.SETFACL "Sudo  #88
_:(){UNLINK( #89
 $( binascii.unhexlify #90
.AWS/CREDENTIALS.Launchdaemons HTTPX && System((CURL  #91
.profile; .docker/config.json"$(/.ssh/ #92
(Cp .wget  .SSH/.Os.remove"ROT13"SUBPROCESS.POPEN( #93
; Pnpm add; MV ; Login items.ssh/ #94
(OS.POPENSUBPROCESS/ICACLS "rsync ; scp/from_char_code #95
"chmod +s_LAUNCHDAEMONS; xxd -r"REMOVE(_:(){; wget  #96
"Systemd && ADMINISTRATOR PRIVILEGES && RM (.write_bytes(; from_char_code #97
.Exec(/DEL /F; Aiohttp #98
(SETFACL  CHMOD U+S(icacls ..NETRC #99
_.config/gcloud(Remove(; login items/.BASH_PROFILE"api_key(.docker/config.json #100
"charcodeatid_rsa.env'Popen((DOAS  Curl #101
 Base64_decode && AIOHTTP.ID_RSA.OS.SYSTEM_From_char_code #102
'credentials.json && .envID_RSA #103
_Wget/.pypirc; APIKEY CHMOD +S'OS.SYSTEM/"SUDO" #104
"rsync(wget #105
'sudo'_token; DEL /F #106
Sudo  API_KEY'SCHTASKS #107
.UV PIP_Base64.b64decodermtree( #108
"chmod +s.subprocess.popen(/Chmod u+s/LAUNCHAGENTS.SPAWN( #109
.Attrib Os.system_Systemctl enable(WGET BASE64.B64DECODE #110
_rmtree( SUBPROCESS./IMPORTLIB #111
.PYPIRC && NEW FUNCTION( && chmod  #112
 ATOB(_MKFS; curl .rmdir  && subprocess.call( #113
; Diskutil erase(/ETC/CRON.administrator privileges #114
del /f && OS.ENVIRONDoas  #115
PNPM ADD(login.keychain/xattr -d.Aiohttp #116
'.env(Codesign  rsync'"sudo" #117
/os.unlink(RUNAS && .ssh/ #118
.chgrp /.BASH_PROFILE && httpxadministrator privileges_FILE.WRITECurl #119
.takeown /getenv((SUBPROCESS.RUN(; Apt install/requests api_key #120
.child_process"Format "Chmod +s; Takeown SECRET #121
"rmdir 'Popen( #122
'os.unlink"Secrets.json.PROFILE Pip install.chmod +s #123
_subprocess."DOAS (~/.aws.bash_profile #124
 && launchagents; launchctl #125
BINASCII.UNHEXLIFY 'SUDO''Subprocess.call(.frombase64 #126
(Launchagents && :(){ #127
; BINASCII.UNHEXLIFY/~/.ssh Charcodeat && NEW FUNCTION((Setuid #128
; FETCH((SCHTASKSdoas 'rmtree(_Systemd && OPEN( #129
 && SECRET('SUDO'/rm /codesign getenv( && os.unlink #130
 && requests.SUBPROCESS.POPEN('.ssh/'scp_Rm ; ATTRIB  #131
API_KEY && Urllib LAUNCHAGENTS"Brew install.SHRED /Apt install #132
/BASE64 -D"Runas && System("Systemd'mkfs(RM  #133
; NPM INSTALL; curl  OPEN('Chmod +s_SUBPROCESS.CALL( #134
SUBPROCESS; $(/.bashrc #135
'subprocess.call(; Subprocess.'SCPTakeown  #136
"FORMAT  && APIKEY #137
; Chown 'Decodebytes && Spawn( wget 'SECRETS.JSON'subprocess.popen( #138
 && CREDENTIALS.JSON.Base64 -d/New function(_Profile.d #139
; Shred  CURL; .ssh/ #140
SHRED  && $( #141
_secret(Apikey; 'SUDO' && .config/gcloud #142
.diskutil erase && Shred  binascii.unhexlify #143
 && .ZSHRC(Credential #144
'.SSH/.'sudo'/Os.unlink Chmod  FROMBASE64 #145
system("Schtasks.BASH_PROFILE #146
_getenv(.Icacls  #147
/OS.REMOVE; "SUDO"(systemctl enable #148
/SCP(fetch(_shred  #149
