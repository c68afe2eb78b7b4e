#!/bin/sh
# A converter that reports success without writing a PDF.
exit 0
