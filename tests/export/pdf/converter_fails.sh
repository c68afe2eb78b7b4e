#!/bin/sh
# A converter that fails with a message.
echo "converter failed: boom" >&2
exit 1
