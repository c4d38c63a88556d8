// Types of grayedge.mjs.

/**
 * Rows top to bottom, channels interleaved: 1 gray, 3 RGB (4 RGBA for toGray).
 * 8-bit samples in a Uint8Array (maxVal 255), or samples deeper than 8 bits
 * in a Uint16Array with their maximum value (default 65535).
 */
export interface Image {
  width: number;
  height: number;
  channels: number;
  data: Uint8Array | Uint16Array;
  maxVal?: number;
}

export interface GrayImage extends Image {
  channels: 1;
}

/** An edge map: 0 and 255. */
export interface EdgeMap extends GrayImage {
  data: Uint8Array;
}

export interface DecodeOptions {
  /** Keep the samples of a file deeper than 8 bits (a Uint16Array), as the native program does. */
  keepDepth?: boolean;
  /**
   * Turn the image as the file's Exif orientation says it is shown (JPEG APP1
   * Exif, PNG eXIf), as browsers show it; default true, false keeps the
   * raster as stored.
   */
  orient?: boolean;
}

/** A decoded file. */
export interface DecodedImage extends Image {
  /** The Exif orientation applied, 1 to 8 (1: none, or orient false). */
  orientation: number;
  /** Why the file's Exif block was ignored, when it was (the image is then as stored). */
  exifProblem?: string;
}

/** The gray conversion's weights: a name, or [r, g, b] (each 0 or more, adding up to at most 1). */
export type Weights = 'lcone' | 'bt601' | 'bt709' | [number, number, number];

export interface GrayOptions {
  /** 'lcone' (default: 0.3811, 0.5783, 0.0402), 'bt601' (OpenCV's cvtColor), 'bt709', or [r, g, b]. */
  weights?: Weights;
}

/** Nonzero (true) inside: an image of 1 channel of the map's size, or width x height values. */
export type Mask = Image | ArrayLike<number | boolean>;

export interface CannyOptions {
  /** The Gaussian's deviation in pixels; default 1, |sigma| at most 64. */
  sigma?: number;
  /** Weak threshold, in the unit of `thresholds`; default 0.1. */
  low?: number;
  /** Strong threshold; default 0.2. */
  high?: number;
  /**
   * What low and high are: 'relative' (default) fractions of the largest magnitude
   * (or of maxMagnitude); 'absolute' magnitudes (as OpenCV's); 'quantile' fractions of the
   * pixels (as scikit-image's use_quantiles); 'otsu' chosen from the image as MATLAB's
   * edge(I,'canny') does: high (t + 1) / 256 for Otsu's bin t of the magnitudes, low ratio x high.
   */
  thresholds?: 'relative' | 'absolute' | 'quantile' | 'otsu';
  /** Relative thresholds: divide by this instead of the image's largest magnitude (above 0). */
  maxMagnitude?: number;
  /** 'otsu' thresholds: low as a fraction of high; default 0.5. */
  ratio?: number;
  /** No edge outside it, none through it; the levels taken inside. */
  mask?: Mask;
  /** Beyond the image: 'zero' (default), 'reflect' (OpenCV's BORDER_REFLECT_101), 'replicate'. */
  border?: 'zero' | 'reflect' | 'replicate';
  /** Return { edges, magnitude, direction } instead of the map alone. */
  planes?: boolean;
  /** A colour image's gray conversion, as toGray's. */
  weights?: Weights;
  /** CannyEdgesSearched's kernel sizing and suppression; default false. */
  searched?: boolean;
  /** At most this many threads; 0 (default) all the module has. */
  threads?: number;
  /** Called during the run with the rows done so far; what it throws stops the run and is thrown by canny. */
  onProgress?: (rowsDone: number, rowsTotal: number) => void;
}

/** canny's result with planes: true. */
export interface CannyPlanes {
  edges: EdgeMap;
  /** The gradient magnitude divided as relative thresholds divide it (0..1 unless maxMagnitude is smaller). */
  magnitude: { width: number; height: number; channels: 1; data: Float32Array };
  /** Direction classes: 1 vertical, 2 towards the upper right, 3 horizontal, 4 towards the lower right. */
  direction: { width: number; height: number; channels: 1; data: Uint8Array };
}

export interface ChainOptions extends CannyOptions {
  /** Also the magnitude and the gradient angle of every point. */
  attributes?: boolean;
}

/** One Float64Array a chain: x0, y0, x1, y1, ... */
export type Chains = Float64Array[];

export interface ChainsWithAttributes {
  points: Chains;
  /** The magnitude of each point as the thresholds compare it. */
  magnitudes: Float64Array[];
  /** The gradient's angle at each point, radians: 0 right, pi/2 down. */
  angles: Float64Array[];
}

export interface Grayedge {
  decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): DecodedImage;
  toGray(image: Image, options?: GrayOptions): GrayImage;
  canny(image: Image, options: CannyOptions & { planes: true }): CannyPlanes;
  canny(image: Image, options?: CannyOptions): EdgeMap;
  chains(image: Image, options?: ChainOptions & { attributes?: false }): Chains;
  chains(image: Image, options: ChainOptions & { attributes: true }): ChainsWithAttributes;
  encodePng(image: Image): Uint8Array;
  kernelSize(sigma: number, searched?: boolean): number;
  threads(): number;
}

/** Every failure: a broken file, an argument out of range, memory exhausted. */
export class GrayedgeError extends Error {
  name: 'GrayedgeError';
}

/** Loads the WebAssembly module; the functions below need it loaded. */
export function load(): Promise<Grayedge>;
/**
 * A PNG, JPEG or Netpbm file to samples (1 channel gray, 3 colour);
 * 8 bits unless keepDepth; turned as its Exif orientation says unless orient is false.
 */
export function decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): DecodedImage;
/** The exact gray conversion by its weights; a gray image comes back as a copy. */
export function toGray(image: Image, options?: GrayOptions): GrayImage;
/** The edge map: 255 on edges, 0 elsewhere, with the planes when asked. A colour image goes through toGray first. */
export function canny(image: Image, options: CannyOptions & { planes: true }): CannyPlanes;
export function canny(image: Image, options?: CannyOptions): EdgeMap;
/** The edges of canny() as chains of subpixel points, the native library's to the bit. */
export function chains(image: Image, options?: ChainOptions & { attributes?: false }): Chains;
export function chains(image: Image, options: ChainOptions & { attributes: true }): ChainsWithAttributes;
/** A gray or RGB PNG file (16-bit for a Uint16Array) of a 1- or 3-channel image. */
export function encodePng(image: Image): Uint8Array;
/** The side n of the n x n kernel for sigma, before clipping to the image. */
export function kernelSize(sigma: number, searched?: boolean): number;
/** The threads canny uses with threads 0. */
export function threads(): number;
