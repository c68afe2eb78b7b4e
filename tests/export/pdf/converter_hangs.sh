#!/bin/sh
# A converter that never finishes.
exec sleep 60
