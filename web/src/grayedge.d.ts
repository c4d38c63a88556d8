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
   * Exif, PNG eXIf, WebP EXIF, the TIFF tag), as browsers show it; default
   * true, false keeps the raster as stored.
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

export interface CannyOptions {
  /** The Gaussian's deviation in pixels; default 1, |sigma| at most 64. */
  sigma?: number;
  /** Weak threshold on normalised magnitudes 0..1; default 0.1. */
  low?: number;
  /** Strong threshold; default 0.2. */
  high?: number;
  /** CannyEdgesSearched's kernel sizing and suppression; default false. */
  searched?: boolean;
  /** At most this many threads; 0 (default) all the module has. */
  threads?: number;
  /** Called during the run with the rows done so far; what it throws stops the run and is thrown by canny. */
  onProgress?: (rowsDone: number, rowsTotal: number) => void;
}

export interface Grayedge {
  decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): DecodedImage;
  toGray(image: Image): GrayImage;
  canny(image: Image, options?: CannyOptions): EdgeMap;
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
 * A PNG, JPEG, TIFF, WebP or Netpbm file to samples (1 channel gray, 3 colour);
 * 8 bits unless keepDepth; turned as its Exif orientation says unless orient is false.
 */
export function decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): DecodedImage;
/** The exact gray conversion; a gray image comes back as a copy. */
export function toGray(image: Image): GrayImage;
/** The edge map: 255 on edges, 0 elsewhere. A colour image goes through toGray first. */
export function canny(image: Image, options?: CannyOptions): EdgeMap;
/** A gray or RGB PNG file (16-bit for a Uint16Array) of a 1- or 3-channel image. */
export function encodePng(image: Image): Uint8Array;
/** The side n of the n x n kernel for sigma, before clipping to the image. */
export function kernelSize(sigma: number, searched?: boolean): number;
/** The threads canny uses with threads 0. */
export function threads(): number;
