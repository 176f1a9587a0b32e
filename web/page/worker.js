// The page's worker: the kit's module, and the requests the page sends it.
// Files live in the module's memory file system; every answer carries
// plain data (text, numbers, pixel buffers handed over, not copied).
'use strict';

let kit = null;

function fail(what) {
  postMessage({ type: 'fatal', message: String(what) });
}

createPcximgModule({
  print: () => {},
  printErr: () => {},
  onAbort: fail,
}).then((module) => {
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
  warmUp();
}, fail);

// A small PCX file shown a few times at start: the browser compiles the
// module's functions when they are first called, and optimises those that
// run often, and the first file a person opens should not wait for that.
const WARM_UP_ROUNDS = 10;

function warmUp() {
  const width = 640;
  const height = 480;
  const file = new Uint8Array(128 + 2 * width * height + 769);
  file.set([0x0a, 5, 1, 8], 0);
  file.set([(width - 1) & 0xff, (width - 1) >> 8, (height - 1) & 0xff, (height - 1) >> 8], 8);
  file.set([1, width & 0xff, width >> 8], 65);
  for (let i = 0; i < width * height; i++) {
    file[128 + 2 * i] = 0xc1;
    file[129 + 2 * i] = i & 0xff;
  }
  file[128 + 2 * width * height] = 0x0c;
  const path = '/run/warm-up.pcx';
  kit.FS.writeFile(path, file);
  for (let i = 0; i < WARM_UP_ROUNDS; i++) {
    kit.ccall('page_show', 'number', ['string', 'number', 'number'], [path, 19, 0]);
  }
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
  const width = kit._page_screen_width();
  const height = kit._page_screen_height();
  const from = kit._page_screen_rgba();
  return { width, height, pixels: new Uint8ClampedArray(kit.HEAPU8.slice(from, from + width * height * 4).buffer) };
}

const handlers = {
  // The file, from its Blob into the memory file system.
  put(request) {
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(request.blob));
    kit.FS.writeFile(request.path, bytes, { canOwn: true });
    return {};
  },
  remove(request) {
    try {
      kit.FS.unlink(request.path);
    } catch (error) {
      // already gone
    }
    return {};
  },
  hedrix(request) {
    return programResult(kit.ccall('page_hedrix', 'number', ['string'], [request.path]));
  },
  show(request) {
    const result = kit.ccall('page_show', 'number', ['string', 'number', 'number'],
      [request.path, request.mode, request.adapter]);
    return Object.assign({ result }, screenPixels());
  },
  picture(request) {
    if (!kit.ccall('page_load_picture', 'number', ['string'], [request.path])) {
      return { reason: kit.UTF8ToString(kit._page_picture_reason()) };
    }
    const width = kit._page_picture_width();
    const height = kit._page_picture_height();
    const from = kit._page_picture_rgba();
    return { width, height, pixels: new Uint8ClampedArray(kit.HEAPU8.slice(from, from + width * height * 4).buffer) };
  },
  pcxconv(request) {
    // Only this run's output may be taken for the new file.
    handlers.remove({ path: request.output });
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

onmessage = (event) => {
  const request = event.data;
  try {
    const answer = handlers[request.op](request);
    const moved = [answer.pixels, answer.bytes].filter((part) => part).map((part) => part.buffer);
    postMessage({ type: 'answer', id: request.id, answer }, moved);
  } catch (error) {
    postMessage({ type: 'answer', id: request.id, error: String(error && error.message || error) });
  }
};
