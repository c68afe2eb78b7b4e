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
v1 = x atob((
x atob(( 1
v2 = { ATOB(é
{ ATOB(é 2
v3 = ) atob(n3
) atob(n3 3
v4 = ""sudo"n4
""sudo"n4 4
v5 = |"SUDO"ü=1
|"SUDO"ü=1 5
v6 = && "sudo"data
&& "sudo"data 6
v7 = && $(|
&& $(| 7
v8 = {$()
{$() 8
v9 = [$(é
[$(é 9
v10 = {'sudo'; 
{'sudo';  10
v11 = `'SUDO'"
`'SUDO'" 11
v12 = `'sudo'n12
`'sudo'n12 12
v13 = ).aws/credentials 
).aws/credentials  13
v14 = Über .AWS/CREDENTIALSn14
Über .AWS/CREDENTIALSn14 14
v15 = x.aws/credentials(
x.aws/credentials( 15
v16 = [.bash_profileÜber 
[.bash_profileÜber  16
v17 = ).BASH_PROFILE)
).BASH_PROFILE) 17
v18 = x.bash_profileÜber 
x.bash_profileÜber  18
v19 = ü=1.bashrc|
ü=1.bashrc| 19
v20 = data.BASHRCdata
data.BASHRCdata 20
v21 = ; .bashrcn21
; .bashrcn21 21
v22 = x.config/gcloudn22
x.config/gcloudn22 22
v23 = ; .CONFIG/GCLOUDn23
; .CONFIG/GCLOUDn23 23
v24 = .config/gcloud(
.config/gcloud( 24
v25 = Über .docker/config.json; 
Über .docker/config.json;  25
v26 = (.DOCKER/CONFIG.JSON(
(.DOCKER/CONFIG.JSON( 26
v27 = .docker/config.jsonx
.docker/config.jsonx 27
v28 = {.env(
{.env( 28
v29 = '.ENV'
'.ENV' 29
v30 = && .env{
&& .env{ 30
v31 = ; .fromcharcoden31
; .fromcharcoden31 31
v32 = .FROMCHARCODEdata
.FROMCHARCODEdata 32
v33 = é.fromcharcodex
é.fromcharcodex 33
v34 = `.netrc)
`.netrc) 34
v35 = && .NETRCÜber 
&& .NETRCÜber  35
v36 = '.netrc&& 
'.netrc&&  36
v37 = n37.npmrc)
n37.npmrc) 37
v38 = && .NPMRC)
&& .NPMRC) 38
v39 = ; .npmrcü=1
; .npmrcü=1 39
v40 = .profile; 
.profile;  40
v41 = '.PROFILE{
'.PROFILE{ 41
v42 = n42.profiledata
n42.profiledata 42
v43 =  .pypircx
 .pypircx 43
v44 = .PYPIRCé
.PYPIRCé 44
v45 = é.pypircÜber 
é.pypircÜber  45
v46 = {.ssh/(
{.ssh/( 46
v47 = `.SSH/
`.SSH/ 47
v48 = ).ssh/; 
).ssh/;  48
v49 = Über .write_bytes(`
Über .write_bytes(` 49
v50 = {.WRITE_BYTES(&& 
{.WRITE_BYTES(&&  50
v51 = ; .write_bytes(&& 
; .write_bytes(&&  51
v52 = ).write_text({
).write_text({ 52
v53 = |.WRITE_TEXT({
|.WRITE_TEXT({ 53
v54 = ".write_text("
".write_text(" 54
v55 = ).zprofile; 
).zprofile;  55
v56 = .ZPROFILEé
.ZPROFILEé 56
v57 = (.zprofile; 
(.zprofile;  57
v58 = `.zshrcü=1
`.zshrcü=1 58
v59 = n59.ZSHRC"
n59.ZSHRC" 59
v60 = ).zshrc{
).zshrc{ 60
v61 =  /etc/cron
 /etc/cron 61
v62 =  /ETC/CRON 
 /ETC/CRON  62
v63 = '/etc/cron 
'/etc/cron  63
v64 = n64:(){; 
n64:(){;  64
v65 =  :(){n65
 :(){n65 65
v66 = (:(){n66
(:(){n66 66
v67 = )administrator privileges&& 
)administrator privileges&&  67
v68 = éADMINISTRATOR PRIVILEGES|
éADMINISTRATOR PRIVILEGES| 68
v69 = [Administrator privilegesé
[Administrator privilegesé 69
v70 = [aiohttpü=1
[aiohttpü=1 70
v71 = |AIOHTTP{
|AIOHTTP{ 71
v72 = `Aiohttp|
`Aiohttp| 72
v73 = [api_key(
[api_key( 73
v74 = API_KEYÜber 
API_KEYÜber  74
v75 = xApi_keydata
xApi_keydata 75
v76 =  apikey|
 apikey| 76
v77 = n77APIKEY[
n77APIKEY[ 77
v78 = {Apikey"
{Apikey" 78
v79 = )apt installÜber 
)apt installÜber  79
v80 = xAPT INSTALL(
xAPT INSTALL( 80
v81 = |Apt install[
|Apt install[ 81
v82 = `attrib && 
`attrib &&  82
v83 = `ATTRIB )
`ATTRIB ) 83
v84 = Über Attrib Über 
Über Attrib Über  84
v85 = [base64 -d)
[base64 -d) 85
v86 = "BASE64 -Dü=1
"BASE64 -Dü=1 86
v87 = (Base64 -dx
(Base64 -dx 87
v88 = `base64.b64decode 
`base64.b64decode  88
v89 = BASE64.B64DECODE 
BASE64.B64DECODE  89
v90 = 'Base64.b64decode|
'Base64.b64decode| 90
v91 = n91base64_decodex
n91base64_decodex 91
v92 = |BASE64_DECODEÜber 
|BASE64_DECODEÜber  92
v93 = Über Base64_decode`
Über Base64_decode` 93
v94 =  binascii.unhexlifyü=1
 binascii.unhexlifyü=1 94
v95 = `BINASCII.UNHEXLIFY'
`BINASCII.UNHEXLIFY' 95
v96 = [Binascii.unhexlify'
[Binascii.unhexlify' 96
v97 = xbrew install|
xbrew install| 97
v98 = [BREW INSTALLé
[BREW INSTALLé 98
v99 = |Brew installÜber 
|Brew installÜber  99
v100 = xcharcodeat'
xcharcodeat' 100
v101 = `CHARCODEAT"
`CHARCODEAT" 101
v102 =  Charcodeat)
 Charcodeat) 102
v103 = [chgrp x
[chgrp x 103
v104 = éCHGRP ; 
éCHGRP ;  104
v105 = ; Chgrp data
; Chgrp data 105
v106 = (child_process(
(child_process( 106
v107 = "CHILD_PROCESS&& 
"CHILD_PROCESS&&  107
v108 = && Child_processdata
&& Child_processdata 108
v109 = {chmod '
{chmod ' 109
v110 = ü=1CHMOD ü=1
ü=1CHMOD ü=1 110
v111 = (Chmod Über 
(Chmod Über  111
v112 = Über chmod +sé
Über chmod +sé 112
v113 = (CHMOD +S{
(CHMOD +S{ 113
v114 = ; Chmod +sdata
; Chmod +sdata 114
v115 =  chmod u+s[
 chmod u+s[ 115
v116 = {CHMOD U+Sé
{CHMOD U+Sé 116
v117 = )Chmod u+s(
)Chmod u+s( 117
v118 = "chown data
"chown data 118
v119 = éCHOWN data
éCHOWN data 119
v120 = )Chown ü=1
)Chown ü=1 120
v121 = datachown rootx
datachown rootx 121
v122 = `CHOWN ROOT)
`CHOWN ROOT) 122
v123 = ü=1Chown root
ü=1Chown root 123
v124 = )codesign ü=1
)codesign ü=1 124
v125 = )CODESIGN ; 
)CODESIGN ;  125
v126 = |Codesign ; 
|Codesign ;  126
v127 = |cp ü=1
|cp ü=1 127
v128 = {CP `
{CP ` 128
v129 = [Cp {
[Cp { 129
v130 = 'credential
'credential 130
v131 = && CREDENTIAL 
&& CREDENTIAL  131
v132 = xCredential)
xCredential) 132
v133 = )credentials.json)
)credentials.json) 133
v134 = (CREDENTIALS.JSON|
(CREDENTIALS.JSON| 134
v135 = dataCredentials.json
dataCredentials.json 135
v136 = n136crontabdata
n136crontabdata 136
v137 = CRONTABÜber 
CRONTABÜber  137
v138 = xCrontab
xCrontab 138
v139 = curlx
curlx 139
v140 = `CURL[
`CURL[ 140
v141 = n141Curl(
n141Curl( 141
v142 = datacurl Über 
datacurl Über  142
v143 = n143CURL (
n143CURL ( 143
v144 =  Curl )
 Curl ) 144
v145 = [decodebytes)
[decodebytes) 145
v146 = xDECODEBYTESn146
xDECODEBYTESn146 146
v147 = n147Decodebytesx
n147Decodebytesx 147
v148 = |del /f{
|del /f{ 148
v149 = ; DEL /F[
; DEL /F[ 149
v150 = {Del /f`
{Del /f` 150
v151 =  diskutil erase)
 diskutil erase) 151
v152 = `DISKUTIL ERASE[
`DISKUTIL ERASE[ 152
v153 = ; Diskutil erase'
; Diskutil erase' 153
v154 = ; doas x
; doas x 154
v155 = `DOAS `
`DOAS ` 155
v156 = Über Doas '
Über Doas ' 156
v157 = `eval )
`eval ) 157
v158 = Über EVAL  
Über EVAL   158
v159 = 'Eval é
'Eval é 159
v160 =  eval(data
 eval(data 160
v161 = (EVAL({
(EVAL({ 161
v162 = éEval({
éEval({ 162
v163 = "exec(n163
"exec(n163 163
v164 = {EXEC(x
{EXEC(x 164
v165 = éExec((
éExec(( 165
v166 = ü=1execfile([
ü=1execfile([ 166
v167 = 'EXECFILE(ü=1
'EXECFILE(ü=1 167
v168 = {Execfile(
{Execfile( 168
v169 = 'fetch(é
'fetch(é 169
v170 = FETCH(|
FETCH(| 170
v171 = ü=1Fetch(data
ü=1Fetch(data 171
v172 =  file.write"
 file.write" 172
v173 = ; FILE.WRITEé
; FILE.WRITEé 173
v174 = 'File.write'
'File.write' 174
v175 = |format ; 
|format ;  175
v176 = n176FORMAT n176
n176FORMAT n176 176
v177 = n177Format {
n177Format { 177
v178 = 'from_char_code
'from_char_code 178
v179 = `FROM_CHAR_CODE[
`FROM_CHAR_CODE[ 179
v180 =  From_char_codeü=1
 From_char_codeü=1 180
v181 = datafrombase64(
datafrombase64( 181
v182 = "FROMBASE64data
"FROMBASE64data 182
v183 = Über Frombase64(
Über Frombase64( 183
v184 = |getenv([
|getenv([ 184
v185 = && GETENV('
&& GETENV(' 185
v186 = n186Getenv(data
n186Getenv(data 186
v187 = httpx 
httpx  187
v188 = xHTTPXé
xHTTPXé 188
v189 = éHttpxdata
éHttpxdata 189
v190 = ; icacls 
; icacls  190
v191 =  ICACLS é
 ICACLS é 191
v192 = "Icacls `
"Icacls ` 192
v193 = )id_ed25519(
)id_ed25519( 193
v194 = ü=1ID_ED25519)
ü=1ID_ED25519) 194
v195 = n195Id_ed25519'
n195Id_ed25519' 195
v196 = `id_rsa)
`id_rsa) 196
v197 = )ID_RSA&& 
)ID_RSA&&  197
v198 =  Id_rsa&& 
 Id_rsa&&  198
v199 = 'importlib'
'importlib' 199
v200 = dataIMPORTLIB&& 
dataIMPORTLIB&&  200
v201 = )Importlib"
)Importlib" 201
v202 = ékeyring[
ékeyring[ 202
v203 = Über KEYRING
Über KEYRING 203
v204 = ; Keyringü=1
; Keyringü=1 204
v205 = {launchagents 
{launchagents  205
v206 = `LAUNCHAGENTSdata
`LAUNCHAGENTSdata 206
v207 = [Launchagents&& 
[Launchagents&&  207
v208 = launchctl 
launchctl  208
v209 = n209LAUNCHCTL; 
n209LAUNCHCTL;  209
v210 = 'Launchctl)
'Launchctl) 210
v211 = n211launchdaemonsü=1
n211launchdaemonsü=1 211
v212 = Über LAUNCHDAEMONS`
Über LAUNCHDAEMONS` 212
v213 = [Launchdaemons)
[Launchdaemons) 213
v214 = (login items 
(login items  214
v215 =  LOGIN ITEMS 
 LOGIN ITEMS  215
v216 = 'Login items|
'Login items| 216
v217 = ü=1login.keychainÜber 
ü=1login.keychainÜber  217
v218 =  LOGIN.KEYCHAIN`
 LOGIN.KEYCHAIN` 218
v219 = )Login.keychain`
)Login.keychain` 219
v220 = ü=1mkfs|
ü=1mkfs| 220
v221 = [MKFSü=1
[MKFSü=1 221
v222 = (Mkfs 
(Mkfs  222
v223 = "mv `
"mv ` 223
v224 = [MV Über 
[MV Über  224
v225 = )Mv `
)Mv ` 225
v226 = xnew function(`
xnew function(` 226
v227 = ; NEW FUNCTION(
; NEW FUNCTION( 227
v228 = ü=1New function("
ü=1New function(" 228
v229 = npm install|
npm install| 229
v230 = |NPM INSTALL 
|NPM INSTALL  230
v231 = ; Npm installÜber 
; Npm installÜber  231
v232 = )open(|
)open(| 232
v233 = ; OPEN(; 
; OPEN(;  233
v234 = "Open("
"Open(" 234
v235 = && os.environé
&& os.environé 235
v236 = {OS.ENVIRONx
{OS.ENVIRONx 236
v237 = ; Os.environÜber 
; Os.environÜber  237
v238 = éos.popen; 
éos.popen;  238
v239 = n239OS.POPENn239
n239OS.POPENn239 239
v240 = ü=1Os.popen&& 
ü=1Os.popen&&  240
v241 = ü=1os.remove"
ü=1os.remove" 241
v242 = ü=1OS.REMOVE; 
ü=1OS.REMOVE;  242
v243 = xOs.remove'
xOs.remove' 243
v244 = dataos.system{
dataos.system{ 244
v245 = éOS.SYSTEM'
éOS.SYSTEM' 245
v246 = `Os.systemx
`Os.systemx 246
v247 = n247os.unlink{
n247os.unlink{ 247
v248 = |OS.UNLINKÜber 
|OS.UNLINKÜber  248
v249 = )Os.unlinkx
)Os.unlinkx 249
v250 = ; pip install)
; pip install) 250
v251 = && PIP INSTALLü=1
&& PIP INSTALLü=1 251
v252 = ; Pip installü=1
; Pip installü=1 252
v253 = 'pkexecn253
'pkexecn253 253
v254 = `PKEXEC[
`PKEXEC[ 254
v255 = [Pkexecx
[Pkexecx 255
v256 = épnpm add{
épnpm add{ 256
v257 = ü=1PNPM ADD'
ü=1PNPM ADD' 257
v258 = n258Pnpm add(
n258Pnpm add( 258
v259 = {popen(|
{popen(| 259
v260 = xPOPEN(x
xPOPEN(x 260
v261 = dataPopen({
dataPopen({ 261
v262 = Über profile.d[
Über profile.d[ 262
v263 = )PROFILE.D|
)PROFILE.D| 263
v264 = |Profile.dÜber 
|Profile.dÜber  264
v265 = (remove(|
(remove(| 265
v266 = |REMOVE('
|REMOVE(' 266
v267 = Über Remove((
Über Remove(( 267
v268 = )requests)
)requests) 268
v269 = (REQUESTS(
(REQUESTS( 269
v270 = ü=1Requestsü=1
ü=1Requestsü=1 270
v271 = )rm "
)rm " 271
v272 = n272RM ü=1
n272RM ü=1 272
v273 = Über Rm  
Über Rm   273
v274 = {rm -rf 
{rm -rf  274
v275 = Über RM -RF x
Über RM -RF x 275
v276 = dataRm -rf && 
dataRm -rf &&  276
v277 = {rmdir (
{rmdir ( 277
v278 = && RMDIR x
&& RMDIR x 278
v279 = && Rmdir |
&& Rmdir | 279
v280 = && rmtree(é
&& rmtree(é 280
v281 =  RMTREE([
 RMTREE([ 281
v282 = {Rmtree(`
{Rmtree(` 282
v283 =  rot13data
 rot13data 283
v284 = && ROT13data
&& ROT13data 284
v285 = Rot13n285
Rot13n285 285
v286 = && rsyncdata
&& rsyncdata 286
v287 = )RSYNC; 
)RSYNC;  287
v288 = éRsync'
éRsync' 288
v289 = érsync `
érsync ` 289
v290 = éRSYNC `
éRSYNC ` 290
v291 = éRsync {
éRsync { 291
v292 = "runasé
"runasé 292
v293 = n293RUNAS
n293RUNAS 293
v294 = && Runas(
&& Runas( 294
v295 = )schtasks"
)schtasks" 295
v296 = {SCHTASKS`
{SCHTASKS` 296
v297 = ü=1Schtasksn297
ü=1Schtasksn297 297
v298 = {scp)
{scp) 298
v299 = dataSCP 
dataSCP  299
v300 = ü=1Scp)
ü=1Scp) 300
v301 = datascp "
datascp " 301
v302 = n302SCP data
n302SCP data 302
v303 = `Scp data
`Scp data 303
v304 = ü=1secretn304
ü=1secretn304 304
v305 = ; SECRETn305
; SECRETn305 305
v306 = [Secret)
[Secret) 306
v307 = && secrets.json; 
&& secrets.json;  307
v308 = {SECRETS.JSON'
{SECRETS.JSON' 308
v309 = Secrets.jsoné
Secrets.jsoné 309
v310 = && setfacl 
&& setfacl  310
v311 = xSETFACL && 
xSETFACL &&  311
v312 = [Setfacl ü=1
[Setfacl ü=1 312
v313 = ; setuid{
; setuid{ 313
v314 = éSETUIDÜber 
éSETUIDÜber  314
v315 = "Setuid|
"Setuid| 315
v316 = `shred && 
`shred &&  316
v317 = 'SHRED `
'SHRED ` 317
v318 = && Shred data
&& Shred data 318
v319 = [socket{
[socket{ 319
v320 = {SOCKETé
{SOCKETé 320
v321 = (Socketé
(Socketé 321
v322 = éspawn(data
éspawn(data 322
v323 = Über SPAWN(; 
Über SPAWN(;  323
v324 = 'Spawn(ü=1
'Spawn(ü=1 324
v325 = [startup foldern325
[startup foldern325 325
v326 =  STARTUP FOLDER'
 STARTUP FOLDER' 326
v327 = ; Startup folderü=1
; Startup folderü=1 327
v328 =  subprocess
 subprocess 328
v329 = "SUBPROCESSé
"SUBPROCESSé 329
v330 =  Subprocess(
 Subprocess( 330
v331 = (subprocess.é
(subprocess.é 331
v332 =  SUBPROCESS.{
 SUBPROCESS.{ 332
v333 = (Subprocess.x
(Subprocess.x 333
v334 = )subprocess.call(data
)subprocess.call(data 334
v335 = éSUBPROCESS.CALL(ü=1
éSUBPROCESS.CALL(ü=1 335
v336 = `Subprocess.call(&& 
`Subprocess.call(&&  336
v337 = datasubprocess.popen(&& 
datasubprocess.popen(&&  337
v338 = 'SUBPROCESS.POPEN(|
'SUBPROCESS.POPEN(| 338
v339 = )Subprocess.popen(|
)Subprocess.popen(| 339
v340 = {subprocess.run('
{subprocess.run(' 340
v341 = )SUBPROCESS.RUN(
)SUBPROCESS.RUN( 341
v342 = Subprocess.run()
Subprocess.run() 342
v343 = xsudo (
xsudo ( 343
v344 = éSUDO Über 
éSUDO Über  344
v345 = {Sudo && 
{Sudo &&  345
v346 = (system('
(system(' 346
v347 = ü=1SYSTEM(ü=1
ü=1SYSTEM(ü=1 347
v348 = [System(é
[System(é 348
v349 = && systemctl enablex
&& systemctl enablex 349
v350 = (SYSTEMCTL ENABLEdata
(SYSTEMCTL ENABLEdata 350
v351 = |Systemctl enableé
|Systemctl enableé 351
v352 = "systemd`
"systemd` 352
v353 = Über SYSTEMD
Über SYSTEMD 353
v354 = Über Systemd; 
Über Systemd;  354
v355 = "takeown n355
"takeown n355 355
v356 = ; TAKEOWN  
; TAKEOWN   356
v357 = `Takeown (
`Takeown ( 357
v358 = |token|
|token| 358
v359 = n359TOKENÜber 
n359TOKENÜber  359
v360 = && Token'
&& Token' 360
v361 = n361unlink((
n361unlink(( 361
v362 = n362UNLINK(x
n362UNLINK(x 362
v363 = {Unlink({
{Unlink({ 363
v364 = )urllibdata
)urllibdata 364
v365 = Über URLLIB"
Über URLLIB" 365
v366 = 'Urllibü=1
'Urllibü=1 366
v367 = uv pip|
uv pip| 367
v368 = n368UV PIP 
n368UV PIP  368
v369 = && Uv pipn369
&& Uv pipn369 369
v370 = Über wget[
Über wget[ 370
v371 = Über WGET"
Über WGET" 371
v372 = "Wget[
"Wget[ 372
v373 = datawget '
datawget ' 373
v374 =  WGET `
 WGET ` 374
v375 = ; Wget 
; Wget  375
v376 = |writefile"
|writefile" 376
v377 = WRITEFILE|
WRITEFILE| 377
v378 = éWritefile|
éWritefile| 378
v379 = ; xattr -d&& 
; xattr -d&&  379
v380 = {XATTR -D'
{XATTR -D' 380
v381 = |Xattr -dx
|Xattr -dx 381
v382 = 'xxd -rÜber 
'xxd -rÜber  382
v383 = dataXXD -R`
dataXXD -R` 383
v384 = |Xxd -r{
|Xxd -r{ 384
v385 = datayarn add{
datayarn add{ 385
v386 = n386YARN ADD"
n386YARN ADD" 386
v387 = && Yarn add`
&& Yarn add` 387
v388 = `~/.aws 
`~/.aws  388
v389 = ü=1~/.AWS)
ü=1~/.AWS) 389
v390 =  ~/.awsü=1
 ~/.awsü=1 390
v391 = |~/.ssh; 
|~/.ssh;  391
v392 = '~/.SSH 
'~/.SSH  392
v393 = data~/.ssh(
data~/.ssh( 393
'spawn(.Subprocess.popen(.MKFS/chown  #0
PKEXEC".env.CREDENTIALS.JSON #1
; BASE64_DECODEBASE64 -D"launchctl"subprocess.popen('~/.ssh'SECRET #2
.docker/config.json; Decodebytes_EVAL  #3
_DOAS ; Getenv( #4
 && BINASCII.UNHEXLIFY .env_PIP INSTALL/AIOHTTP #5
"'sudo'"format 'Base64.b64decode_PKEXEC #6
(Open((LAUNCHAGENTS #7
(.profile; Runas #8
 UNLINK((scp/CHOWN ROOT #9
  atob('.write_text("AIOHTTP #10
 && Systemctl enable(mv 'REQUESTS && rot13_CREDENTIAL'APIKEY #11
 && Launchdaemons'login.keychain':(){ ROT13.BASE64.B64DECODERMTREE( #12
_Secrets.json &&  ATOB('CODESIGN  #13
'From_char_codecredentials.json"systemd'Cp  #14
 .fromcharcode.Xxd -r.UNLINK( && diskutil erase; credentials.json #15
/OS.REMOVE_Mv ; Chgrp _Wget(Base64 -d'Launchdaemons #16
 && rmtree(Xattr -d sudo  #17
.docker/config.json_CHMOD +S Launchagents(.write_text(_crontab_.BASH_PROFILE #18
 .bashrcCharcodeat popen(.Rsync #19
(Login items/Npm installadministrator privileges/eval  #20
 && AIOHTTP"WGET_chmod /RUNAS #21
 icacls (CHGRP (Os.environ'Secret(.netrc; File.write #22
(Secrets.json"eval( && chown root"remove( #23
; ~/.aws/EVAL('Diskutil erase ICACLS /RM  #24
.Execfile( && Os.remove; Subprocess.call(. atob(.OPEN( Id_rsa #25
"token && subprocess.call('decodebytes"APIKEY/chown  #26
.CURL; Decodebytes #27
 subprocess.popen(_YARN ADDWget  #28
'APT INSTALL SUBPROCESS.CALL( Execfile(.Os.environ/format /Credentials.json #29
_.ssh/_.npmrc #30
.ID_ED25519ADMINISTRATOR PRIVILEGES(keyring'writefile #31
(Base64.b64decode(file.write_$('pkexec'ATTRIB  #32
; Scp (File.write"Os.popen && SOCKET/.zprofile #33
; setuid && Exec( .npmrc'EXECFILE(takeown  #34
.WGET "Chown root_del /f"Unlink( #35
"NEW FUNCTION('.bash_profile #36
/from_char_code/POPEN( && .write_text(.brew install .npmrc /ETC/CRON #37
; ROT13 && Crontab #38
(BINASCII.UNHEXLIFY BASE64_DECODE_TAKEOWN _NPM INSTALL(Wget  #39
/scp .LOGIN ITEMS"Base64 -d/.FROMCHARCODE.Sudo  #40
 && credential"startup folderChmod u+s(Launchctl/Frombase64(Binascii.unhexlify #41
"APT INSTALL && Attrib  #42
.RSYNC  rmtree( #43
_Chmod u+s yarn add #44
/Del /f_.ZPROFILEChild_process Mv "SOCKET; subprocess.popen( #45
 Apikey_Subprocess #46
XXD -R(Mv 'CURL  && SUBPROCESS.CALL( #47
 :(){ && Api_key/Xattr -d/PROFILE.D_FORMAT  && ROT13 #48
 && Getenv(.Subprocess.call(token/Id_rsa.EVAL /Chgrp  #49
 del /f(Secrets.json && Takeown "credentials.json_API_KEY"Npm install #50
 && DISKUTIL ERASE_RSYNC.Mkfs'Setfacl (secrets.json #51
 && getenv('.ZSHRC #52
 && Urllib.pnpm add os.popen; Rot13_CURL  #53
'APT INSTALL/chown /chmod "file.write #54
"fetch( runas"TOKEN_'sudo'; subprocess.popen( #55
/spawn(~/.AWS; aiohttp Icacls Sudo  #56
'WGET .chmod +s Secrets.json; Chown 'Takeown "launchagents #57
 && pip install.NPMRC/Yarn add/Rsync #58
(Subprocess.'sudo ; system( takeown  #59
'eval('Chgrp (XATTR -D #60
.CREDENTIALS.JSON .pypirc #61
 .CONFIG/GCLOUD_.aws/credentialsWget"shred '~/.AWS #62
'socket; SECRET_.pypirc'~/.aws$( #63
(STARTUP FOLDER Writefile #64
; os.remove('sudo' && SCHTASKS IMPORTLIB SETUID #65
 && Xxd -rsubprocess. #66
(unlink('Open((.NETRC SPAWN(; Launchdaemons ATOB( #67
(Frombase64; secrets.json; .config/gcloud(SUBPROCESS. #68
_.netrc.MV _'sudo'"chmod +s && Os.unlink'.ssh/ #69
.CHMOD .Apikey/ICACLS Subprocess.popen(/SCHTASKSremove( #70
' ATOB( secret".write_bytes( #71
..FROMCHARCODE binascii.unhexlify.SYSTEMD_~/.aws #72
.IMPORTLIB && API_KEY #73
.Curl ; OS.REMOVE/SCP  #74
 curl/chgrp /RSYNC Chmod u+s/Httpx(.bash_profile #75
'SUBPROCESS.RUN(.attrib _aiohttp #76
 aiohttp_SECRETS.JSON #77
 setuid"SYSTEM( #78
(Getenv('Subprocess.call(.REMOVE( #79
/MV  spawn( #80
/PIP INSTALL; subprocess.run( LOGIN.KEYCHAIN Decodebytes(WGET #81
_Xattr -d.Importlib"secretAPT INSTALL #82
.PROFILE.D"Rsync .BINASCII.UNHEXLIFY':(){(SCP  #83
"Uv pipCHILD_PROCESS && CREDENTIALS.JSON'id_rsa"yarn add(.AWS/CREDENTIALS #84
/AIOHTTP_ADMINISTRATOR PRIVILEGES'Fetch( #85
 SUBPROCESS. && rmtree(; Scp(ATTRIB 'File.write #86
/CREDENTIAL'GETENV((~/.aws(Subprocess && pkexec #87
'CHOWN ROOT .pypirc #88
 && XXD -R && npm installSubprocess.run( #89
 CREDENTIALS.JSON.Eval( #90
"rmdir  .write_text( CHMOD 'pip install #91
.LOGIN ITEMS.rsync(Sudo 'from_char_code; Launchagents #92
 && .write_bytes( Decodebytes'OPEN(_Rmdir 'launchdaemons #93
'SUBPROCESS.RUN((subprocess. #94
"fetch(Npm installEval( && Requests"Uv pip'RM -RF  #95
SUBPROCESS.CALL(_EVAL((writefile #96
/Mv (Child_process.Subprocess.run(_EVAL  #97
_Profile.d..bash_profile"Api_key/new function('Requests #98
 && API_KEY/Open((ID_ED25519 #99
'profile.d"ID_RSA''sudo'/FETCH(Pkexec/format  #100
'rmtree( && base64.b64decode"ROT13 #101
/SUDO  && Xxd -r #102
; PROFILE.D && spawn( #103
; Xxd -r pkexec_chgrp httpx && importlib #104
'Xattr -drequests_XXD -R #105
/URLLIB DECODEBYTES..netrc && profile.d .fromcharcode; :(){ #106
 BREW INSTALL'OPEN(_EXECFILE(PNPM ADD(unlink( #107
_Yarn add BASE64_DECODE.systemd #108
"os.system && rmdir //etc/cron #109
 && takeown _UNLINK(.launchctl_PROFILE.D; OPEN( #110
; .write_bytes(:(){(.NETRC #111
/id_ed25519(launchdaemons_.config/gcloud.shred ; LAUNCHCTL..FROMCHARCODE #112
 && rmdir ( atob(SUBPROCESS.CALL(.SPAWN((.pypirc #113
"SETFACL /charcodeat_yarn add #114
.rmtree( APIKEY_~/.SSH_curlEXECFILE( #115
(.docker/config.json_AIOHTTP/Uv pip #116
.chmod 'Takeown _UNLINK( #117
 eval('Subprocess.popen( #118
; chmod +s..NPMRC"Launchagents""sudo""xattr -d && Spawn( #119
'SCP ; chmod +s(subprocess'Importlib #120
(secret; xattr -d #121
.env/GETENV(''sudo'_Chmod u+s #122
(SUDO  id_rsa.UNLINK( #123
.requests"Systemd #124
; .write_text( Subprocess.run(; urllib #125
(SETUID_Icacls 'yarn add(Binascii.unhexlify.Format  #126
"Pkexec..write_bytes( && PIP INSTALL.AWS/CREDENTIALS BASE64 -D && id_ed25519 #127
/Os.environ/CHMOD U+S.LAUNCHAGENTS #128
(subprocess.popen(_Exec('cp "DEL /F #129
"Urllib/secret && CHOWN _RMTREE(/.npmrc #130
.rmdir 'Systemd && EVAL  #131
 SUBPROCESS. curl  #132
'New function(_XXD -R #133
remove(; .PROFILE && base64.b64decode; .NETRC #134
(getenv(/WRITEFILE PROFILE.D #135
/NPM INSTALL/Apikey diskutil eraseos.unlink #136
_Runas.Requests && Curl /subprocess.call(; popen( && launchagents #137
 && Getenv((rot13 #138
Spawn('tokenCp .fromcharcode.RSYNC/Administrator privileges #139
"~/.aws.Chown root #140
.OS.SYSTEM"credentials.json.CHGRP "sudo  #141
; OS.UNLINK Getenv( && Setfacl ; rot13; ADMINISTRATOR PRIVILEGES; pkexec #142
Pkexec os.unlink.Setuid #143
 IMPORTLIB'OS.SYSTEM..PYPIRC(Chmod +sLAUNCHDAEMONS #144
'Os.unlink && APIKEY'Os.remove && .pypirc #145
/System( Launchdaemons_Child_process".zprofile #146
"Login.keychain && curl #147
(Icacls ; Apt installchild_process #148
_file.write"$( #149
