// The page's worker: the kit's module, and the requests the page sends it.
// A file comes as a Blob and is read as a stream, into the module's memory
// file system once it is whole; lumisk's display takes its bytes while they
// arrive. Every answer carries plain data (text, numbers, pixel buffers
// handed over, not copied). Requests are answered one at a time, in order.
'use strict';

let kit = null;
// Each request waits for the one before it.
let queue = Promise.resolve();

function fail(what) {
  postMessage({ type: 'fatal', message: String(what) });
}

// The module comes compiled from the page, once for every worker it starts.
function start(compiled) {
  return createPcximgModule({
    print: () => {},
    printErr: () => {},
    onAbort: fail,
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled), fail);
      return {};
    },
  });
}

function started(module) {
  kit = module;
  for (const folder of ['/run', '/files', '/out']) {
    kit.FS.mkdir(folder);
  }
  // The page's files by their own names, as hedrix's report names them.
  kit.FS.chdir('/files');
  // pcxconv reads an open input again through /proc/self/fd when that is
  // there; Emscripten's lists the descriptors but cannot open them, so it
  // is closed to it (no permission bits) and pcxconv reads by name, as
  // without /proc.
  kit.FS.lookupPath('/proc/self/fd').node.mode = kit.FS.lookupPath('/proc').node.mode & ~0o777;
  postMessage({ type: 'ready' });
  // The warm-up only saves time later: a failure in it is left to the
  // requests, which meet it again and say so.
  queue = queue.then(warmUp).catch(() => {});
}

// A small PCX file shown a few times at start: the browser compiles the
// module's functions when they are first called, and optimises those that
// run often, and the first file a person opens should not wait for that.
const WARM_UP_ROUNDS = 10;

async function warmUp() {
  const width = 640;
  const height = 480;
  const bytes = new Uint8Array(128 + 2 * width * height + 769);
  bytes.set([0x0a, 5, 1, 8], 0);
  bytes.set([(width - 1) & 0xff, (width - 1) >> 8, (height - 1) & 0xff, (height - 1) >> 8], 8);
  bytes.set([1, width & 0xff, width >> 8], 65);
  for (let i = 0; i < width * height; i++) {
    bytes[128 + 2 * i] = 0xc1;
    bytes[129 + 2 * i] = i & 0xff;
  }
  bytes[128 + 2 * width * height] = 0x0c;
  const file = wholeFile(bytes);
  for (let i = 0; i < WARM_UP_ROUNDS; i++) {
    await show(file, 19, 0, MOST_PIECE_BYTES, () => {});
  }
  const path = '/run/warm-up.pcx';
  kit.FS.writeFile(path, bytes);
  kit.ccall('page_load_picture', 'number', ['string'], [path]);
  kit.FS.unlink(path);
}

function readText(path) {
  try {
    return new TextDecoder('utf-8').decode(kit.FS.readFile(path));
  } catch (error) {
    return '';
  }
}

// A program's exit status and what it printed.
function programResult(status) {
  return { status, stdout: readText('/run/stdout.txt'), stderr: readText('/run/stderr.txt') };
}

// argv in the module's memory, for the length of one call.
function withArguments(words, use) {
  const pointers = words.map((word) => {
    const size = kit.lengthBytesUTF8(word) + 1;
    const pointer = kit._malloc(size);
    kit.stringToUTF8(word, pointer, size);
    return pointer;
  });
  const table = kit._malloc(4 * (words.length + 1));
  pointers.forEach((pointer, i) => {
    kit.HEAP32[(table >> 2) + i] = pointer;
  });
  kit.HEAP32[(table >> 2) + words.length] = 0;
  try {
    return use(words.length, table);
  } finally {
    pointers.forEach((pointer) => kit._free(pointer));
    kit._free(table);
  }
}

// The screen lumisk would leave for the PNG view, as RGBA for a canvas.
function screenPixels() {
  kit._page_show_render();
  const width = kit._page_screen_width();
  const height = kit._page_screen_height();
  const from = kit._page_screen_rgba();
  return { width, height, pixels: new Uint8ClampedArray(kit.HEAPU8.slice(from, from + width * height * 4).buffer) };
}

// ---- Files, read as they arrive ----------------------------------------

const HEADER_BYTES = 128;
const TRAILER_BYTES = 769;
// The most of a file handed to the display at once: a whole large file
// would otherwise stand in the module's memory beside its copy in the file
// system.
const MOST_PIECE_BYTES = 1 << 20;
// page_show_*'s answers for "the adapter has no such mode", "not all of the
// file could be shown", "more of the file" and "the screen is final";
// and the worker's own for a file that is not a PCX file (its first byte).
const MODE_REFUSED = 1;
const NOT_SHOWN = 2;
const NEEDS_MORE = 3;
const SETTLED = 4;
const NOT_PCX = 5;
const PCX_FIRST_BYTE = 0x0a;

// path -> the file the page gave: { size, bytes (filled from the start),
// arrived (how many), whole, error (why reading stopped), tail (a promise
// of its last bytes, read at once), waiting (for more of it), forgotten
// (let go of by the page), cancel (stops its reading) }.
const files = new Map();

function wholeFile(bytes) {
  return { size: bytes.length, bytes, arrived: bytes.length, whole: true, error: null, tail: null, waiting: [] };
}

function wake(file) {
  for (const resolve of file.waiting.splice(0)) {
    resolve();
  }
}

// Resolves once more of the file has come, or all of it, or reading failed.
function arrival(file) {
  return new Promise((resolve) => file.waiting.push(resolve));
}

async function whole(file) {
  while (!file.whole && !file.error) {
    await arrival(file);
  }
  // A file the page let go of ends where its reading stopped: what is still
  // asked of it is no longer looked at, and is no fault of the kit's.
  if (file.error && !file.forgotten) {
    throw new Error(`the browser could not read the file: ${file.error}`);
  }
}

// Reads the Blob as the browser hands it over, in its own pieces; the file
// system has it once it is whole (and still the page's file by that name).
function receive(path, blob) {
  const file = { size: blob.size, bytes: new Uint8Array(blob.size), arrived: 0, whole: false, error: null,
    tail: null, waiting: [] };
  const reader = blob.stream().getReader();
  file.cancel = () => reader.cancel().catch(() => {});
  // The display needs the file's last bytes (a 256-colour palette) before
  // its lines, so they do not wait for the rest; asked for after the
  // stream, whose start a slice would hold up.
  if (blob.size >= HEADER_BYTES + TRAILER_BYTES) {
    file.tail = blob.slice(blob.size - TRAILER_BYTES).arrayBuffer().then((bytes) => new Uint8Array(bytes));
    file.tail.catch(() => {});
  }
  files.set(path, file);
  (async () => {
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) {
          break;
        }
        if (file.arrived + value.length > file.size) {
          throw new Error('it grew while it was read');
        }
        file.bytes.set(value, file.arrived);
        file.arrived += value.length;
        wake(file);
      }
      if (file.arrived !== file.size) {
        throw new Error('it was cut while it was read');
      }
      if (files.get(path) === file) {
        kit.FS.writeFile(path, file.bytes, { canOwn: true });
      }
      file.whole = true;
    } catch (error) {
      file.error = String(error && error.message || error);
    }
    wake(file);
  })();
}

function forgetFile(path) {
  const file = files.get(path);
  if (file) {
    files.delete(path);
    file.forgotten = true;
    if (file.cancel) {
      file.cancel();
    }
  }
  try {
    kit.FS.unlink(path);
  } catch (error) {
    // already gone
  }
}

// What the display reads first: the header, and the last bytes, from where
// a 256-colour picture's palette is read; the whole file when it is short.
async function headOf(file) {
  if (!file.tail) {
    await whole(file);
    return file.bytes;
  }
  while (file.arrived < HEADER_BYTES && !file.error) {
    await arrival(file);
  }
  const tail = file.whole ? file.bytes.subarray(file.size - TRAILER_BYTES) : await file.tail;
  const head = new Uint8Array(HEADER_BYTES + TRAILER_BYTES);
  head.set(file.bytes.subarray(0, HEADER_BYTES));
  head.set(tail, HEADER_BYTES);
  return head;
}

// lumisk FILE MODE on the adapter, the file taken as it arrives; `early`
// gets the screen as soon as no line still to come can change it. A read
// that fails ends the file where it failed, as a file cut short.
async function show(file, mode, adapter, pieceBytes, early) {
  const head = await headOf(file);
  const at = kit._malloc(head.length);
  kit.HEAPU8.set(head, at);
  let result = kit._page_show_start(at, head.length, mode, adapter);
  kit._free(at);
  let given = Math.min(HEADER_BYTES, file.size);
  let last = 0;
  let settled = false;
  while (result === NEEDS_MORE || result === SETTLED) {
    if (result === SETTLED) {
      settled = true;
      early(screenPixels());
      result = kit._page_show_feed(0, last);
      continue;
    }
    while (given === file.arrived && !file.error) {
      await arrival(file);
    }
    const count = Math.min(file.arrived - given, pieceBytes);
    const room = kit._page_show_room(count);
    if (!room && count > 0) {
      kit._page_show_feed(0, 1);
      throw new Error('out of memory');
    }
    kit.HEAPU8.set(file.bytes.subarray(given, given + count), room);
    given += count;
    last = given === file.size || (file.error && given === file.arrived) ? 1 : 0;
    result = kit._page_show_feed(count, last);
  }
  // A refused mode leaves no screen of the file.
  return settled || result === MODE_REFUSED ? { result } : Object.assign({ result }, screenPixels());
}

// The mode a PCX header's layout was most likely made for.
function likelyMode(bytes) {
  if (bytes.length < 128) {
    return 19;
  }
  const bits = bytes[3];
  const planes = bytes[65];
  const width = (bytes[8] | bytes[9] << 8) - (bytes[4] | bytes[5] << 8) + 1;
  const height = (bytes[10] | bytes[11] << 8) - (bytes[6] | bytes[7] << 8) + 1;
  if (bits === 2 && planes === 1) {
    return 4;
  }
  if (bits === 1 && planes === 1) {
    return height <= 200 ? 6 : height <= 350 ? 15 : 17;
  }
  if (bits === 1 && planes === 4) {
    if (width <= 320) {
      return 13;
    }
    return height <= 200 ? 14 : height <= 350 ? 16 : 18;
  }
  return 19;
}

// Every file a program may read, whole.
async function allWhole() {
  for (const file of files.values()) {
    await whole(file);
  }
}

function answer(request, reply, moved) {
  postMessage(Object.assign({ id: request.id }, reply), moved);
}

function piecesOf(answerPart) {
  return [answerPart.pixels, answerPart.bytes].filter((part) => part).map((part) => part.buffer);
}

const handlers = {
  hedrix: async (request) => {
    await allWhole();
    return programResult(kit.ccall('page_hedrix', 'number', ['string'], [request.path]));
  },
  // The screen of a mode, or (likely) of the mode the header suggests.
  show: async (request) => {
    const file = files.get(request.path);
    let mode = request.mode;
    if (!file) {
      // Asked for before the page let go of the file: no longer looked at.
      return { result: NOT_SHOWN, mode };
    }
    if (request.likely) {
      while (file.arrived < Math.min(HEADER_BYTES, file.size) && !file.error) {
        await arrival(file);
      }
      if (file.arrived === 0 || file.bytes[0] !== PCX_FIRST_BYTE) {
        return { result: NOT_PCX, mode };
      }
      mode = likelyMode(file.bytes.subarray(0, Math.min(HEADER_BYTES, file.size)));
    }
    const screen = await show(file, mode, request.adapter, request.pieceBytes || MOST_PIECE_BYTES,
      (early) => answer(request, { type: 'early', answer: Object.assign(early, { mode }) }, piecesOf(early)));
    return Object.assign(screen, { mode });
  },
  picture: async (request) => {
    await allWhole();
    if (!kit.ccall('page_load_picture', 'number', ['string'], [request.path])) {
      return { reason: kit.UTF8ToString(kit._page_picture_reason()) };
    }
    const width = kit._page_picture_width();
    const height = kit._page_picture_height();
    const from = kit._page_picture_rgba();
    return { width, height, pixels: new Uint8ClampedArray(kit.HEAPU8.slice(from, from + width * height * 4).buffer) };
  },
  pcxconv: async (request) => {
    await allWhole();
    // Only this run's output may be taken for the new file.
    forgetFile(request.output);
    const status = withArguments(['pcxconv'].concat(request.arguments), (argc, argv) => kit._page_pcxconv(argc, argv));
    const result = programResult(status);
    try {
      result.bytes = kit.FS.readFile(request.output);
    } catch (error) {
      result.bytes = null;
    }
    return result;
  },
};

async function handle(request) {
  try {
    const reply = await handlers[request.op](request);
    answer(request, { type: 'answer', answer: reply }, piecesOf(reply));
  } catch (error) {
    answer(request, { type: 'answer', error: String(error && error.message || error) });
  }
}

onmessage = (event) => {
  const request = event.data;
  if (request.op === 'start') {
    start(request.compiled).then(started, fail);
    return;
  }
  // A file is taken (or let go) at once, so that reading it overlaps the
  // work before it; the work on it waits for its bytes.
  if (request.op === 'put') {
    forgetFile(request.path);
    try {
      receive(request.path, request.blob);
    } catch (error) {
      // A file larger than the browser gives a worker: each request on it
      // says so, and a new worker given it does not stop again.
      const file = wholeFile(new Uint8Array(0));
      file.whole = false;
      file.error = String(error && error.message || error);
      files.set(request.path, file);
    }
  } else if (request.op === 'remove') {
    forgetFile(request.path);
  } else {
    queue = queue.then(() => handle(request));
  }
};
