#!/usr/bin/env python3
"""scikit-image's canny, for comparison. usage: skimage_canny.py IN.pgm OUT.pgm SIGMA"""
import sys

import numpy as np
from skimage import feature, io

image = io.imread(sys.argv[1])
edges = feature.canny(image, sigma=float(sys.argv[3]), low_threshold=0.1 * 255,
                      high_threshold=0.2 * 255)
io.imsave(sys.argv[2], (edges * 255).astype(np.uint8), check_contrast=False)
