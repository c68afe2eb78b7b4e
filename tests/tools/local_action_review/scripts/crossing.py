import os
token =
subprocess.run(x)
secret: "abc
import sys "def"
api_key = 'one' 'two
import json
password = "x" "y
import re
TOKEN:
import a, b
secret = "x
import c # "
apikey: "closed" token = "open

import d
token=
from e import f
