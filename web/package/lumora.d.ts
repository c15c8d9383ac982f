// Types of lumora-image: Lumora's image library as WebAssembly.

/** Bytes in: a Uint8Array (a Node.js Buffer is one), an ArrayBuffer or any typed array. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** The library's statuses. */
export declare const Status: Readonly<{
  OK: 0;
  ARGUMENT: -1;
  NO_MEMORY: -2;
  NOT_FOUND: -3;
  NOT_REGULAR: -4;
  READ: -5;
  WRITE: -6;
  UNKNOWN_FORMAT: -7;
  UNSUPPORTED: -8;
  CORRUPT: -9;
  TOO_LARGE: -10;
  CANNOT_HOLD: -11;
  NEEDS_GEOMETRY: -12;
}>;

/** A failure of the library, with its status and its own message. */
export declare class LumoraError extends Error {
  name: 'LumoraError';
  /** One of Status. */
  status: number;
  /** The failing codec's own status, 0 when the failure was not a codec's. */
  codecStatus: number;
  /** The failing codec's family (as the library's status.h numbers them), 0 when none. */
  codecSubsystem: number;
}

export interface InitOptions {
  /** Where lumora.wasm is (a URL, or under Node.js a file path), or its bytes,
   * a Response or a compiled module. Default: lumora.wasm beside the package's module. */
  wasm?: URL | string | Bytes | Response | WebAssembly.Module;
}

/** Loads the module; await it once before any other call. */
export declare function init(options?: InitOptions): Promise<void>;

/** A picture the caller gives: width * height * channels bytes, rows top to bottom, 0 black. */
export interface ImageInput {
  width: number;
  height: number;
  /** 1 gray (default), 3 RGB, 4 RGBA. */
  channels?: 1 | 3 | 4;
  pixels: Uint8Array | Uint8ClampedArray;
  /** Pixels per inch, 0 when unknown. */
  ppi?: number;
}

/** A picture the library read. */
export interface Image {
  width: number;
  height: number;
  channels: 1 | 3 | 4;
  /** width * height * channels bytes; null after a detailsOnly read. */
  pixels: Uint8Array | null;
  /** The format it was read from ("wsq", "jp2", "pgm", ...). */
  format: string;
  /** As the file stores it (1, 8, 24, ...), 0 when unknown. */
  bitsPerPixel: number;
  ppi: number;
  ppiSource: 'none' | 'wsq' | 'file' | 'record';
  /** WSQ: every comment before the first block, in order. */
  comments: string[];
  /** WSQ: the fields of the NISTCOM comment. */
  nistcom: Record<string, string>;
  /** The divisor of a reduced read (1 at full size) and the picture's full size. */
  scale: number;
  fullWidth: number;
  fullHeight: number;
  /** WSQ: the frame header's encoder and software implementation numbers. */
  encoderNumber?: number;
  softwareNumber?: number;
}

export interface WsqImage extends Image {
  channels: 1;
  format: 'wsq';
  encoderNumber: number;
  softwareNumber: number;
}

export interface Type8Geometry {
  width: number;
  height: number;
  /** Default "uncompressed". */
  compression?: 'uncompressed' | 'group4';
}

export interface ReadOptions {
  /** A file name whose extension is consulted when the content does not tell the format. */
  name?: string;
  /** Read as this format ("wsq", "pgm", "bin", ...) instead of by content. */
  format?: string;
  /** Refuse pictures of more pixels than this (below the process's limit). */
  maxPixels?: number;
  /** WSQ: read reduced by 2, 4, 8, 16 or 32 on each side. */
  scale?: number;
  /** WSQ: read reduced to at least this many pixels on the shorter side. */
  previewSide?: number;
  /** Type-8 data: its geometry. */
  type8?: Type8Geometry;
  /** Check the data and give everything but the pixels (WSQ without decoding). */
  detailsOnly?: boolean;
}

export interface WriteOptions {
  /** WSQ: bits per pixel, default 0.75. */
  bitrate?: number;
  /** WSQ: pixels per inch; default the image's own, else 500. */
  ppi?: number;
  /** WSQ: a comment ("NIST_COM ..." text is merged into the NISTCOM comment). */
  comment?: string;
  /** Type-8: take 255 - v before the black and white threshold. */
  invert?: boolean;
}

export interface FormatInfo {
  name: string;
  extension: string;
  read: boolean;
  write: boolean;
  detect: boolean;
  /** Meant for the platform's own decoders (the browser's). */
  platform: boolean;
}

export declare function version(): string;
export declare function formats(): FormatInfo[];
/** The format of bytes by content, "" when unknown (Type-8 has no signature). */
export declare function detect(bytes: Bytes): string;
/** The format a file name asks for by its extension, "" when none. */
export declare function formatFromName(name: string): string;

export declare function setPixelLimit(pixels: number): void;
export declare function getPixelLimit(): number;
/** The module memory's size in bytes (it grows, never shrinks). */
export declare function memoryBytes(): number;

export declare function read(bytes: Bytes, options?: ReadOptions): Image;
export declare function write(image: ImageInput, format: string, options?: WriteOptions): Uint8Array;
export declare function decodeWsq(bytes: Bytes, options?: Omit<ReadOptions, 'format' | 'type8' | 'name'>): WsqImage;
export declare function encodeWsq(image: ImageInput, options?: Omit<WriteOptions, 'invert'>): Uint8Array;

export declare function decodeType8(bytes: Bytes, geometry: Type8Geometry): Image;
export declare function encodeType8(image: ImageInput, options?: { compression?: 'uncompressed' | 'group4'; invert?: boolean }): {
  data: Uint8Array;
  /** The text of the ".txt" geometry file: compression, width, height. */
  geometry: string;
};
export declare function parseType8Geometry(text: string | Bytes): {
  compression: 'uncompressed' | 'group4' | number;
  width: number;
  height: number;
};
export declare function encodeGroup4(packed: Bytes, width: number, height: number): Uint8Array;
export declare function decodeGroup4(stream: Bytes, width: number, height: number): Uint8Array;

export interface TransactionField {
  number: number;
  /** "4.001" */
  tag: string;
  /** The standard's mnemonic ("LEN", "FGP"), "" when not known. */
  name: string;
  /** The DATA field: image bytes, whose value is null. */
  binary: boolean;
  length: number;
  /** The text as written (RS between subfields, US between items). */
  value: string | null;
}

export interface TransactionRecord {
  index: number;
  type: number;
  idc: number;
  /** 0, or negative when the record cannot be used (error says why). */
  status: number;
  error: string;
  description: string;
  warnings: string[];
  isImage: boolean;
  compression: number;
  compressionName: string;
  compressionText: string;
  width: number;
  height: number;
  bitsPerPixel: number;
  ppiX: number;
  ppiY: number;
  impression: number;
  position: number;
  positionText: string;
  imageType: string;
  offset: number;
  length: number;
  dataOffset: number;
  dataLength: number;
  fields: TransactionField[];
}

export declare class Transaction {
  readonly summary: string;
  readonly warnings: string[];
  readonly records: TransactionRecord[];
  /** The record's picture, or null for JPEG and PNG images (decode stream() with the platform). */
  decodeImage(index: number): { width: number; height: number; channels: 1 | 3; pixels: Uint8Array } | null;
  stream(index: number): { bytes: Uint8Array; extension: string; companion: string };
}

export declare function openTransaction(bytes: Bytes): Transaction;
