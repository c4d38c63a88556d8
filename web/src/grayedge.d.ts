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
  decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): Image;
  toGray(image: Image): GrayImage;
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
/** A PNG, JPEG or Netpbm file to samples (1 channel gray, 3 colour); 8 bits unless keepDepth. */
export function decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): Image;
/** The exact gray conversion; a gray image comes back as a copy. */
export function toGray(image: Image): GrayImage;
/** The edge map: 255 on edges, 0 elsewhere. A colour image goes through toGray first. */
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
