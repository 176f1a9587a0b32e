// The page: reads the chosen file, asks the kit's worker for the header
// report, the picture, the screens and the conversions, and draws what it
// answers. The worker is stopped when a request takes too long, and a new
// one is started with the page's files.
'use strict';

// The time limits of the worker's work; pcximg.html#time-limit=S sets both
// to S seconds.
const LIMIT_SETTING = /time-limit=([0-9.]+)/.exec(location.hash);
const LOOK_LIMIT_MS = LIMIT_SETTING ? Number(LIMIT_SETTING[1]) * 1000 : 20000;
const MAKE_LIMIT_MS = LIMIT_SETTING ? Number(LIMIT_SETTING[1]) * 1000 : 60000;
// pcximg.html#read-piece=N hands the display a file N bytes at a time, as
// if the browser read it in pieces that small (the tests use it).
const PIECE_SETTING = /read-piece=([0-9]+)/.exec(location.hash);
const PIECE_BYTES = PIECE_SETTING ? Math.max(1, Number(PIECE_SETTING[1])) : 0;
const ADAPTER_NAMES = ['VGA', 'EGA', 'CGA', 'Hercules'];
const MODES = [
  [4, '4 (04h): 320 x 200, 4 colours'],
  [5, '5 (05h): 320 x 200, 4 colours, burst off'],
  [6, '6 (06h): 640 x 200, 2 colours'],
  [13, '13 (0Dh): 320 x 200, 16 colours'],
  [14, '14 (0Eh): 640 x 200, 16 colours'],
  [15, '15 (0Fh): 640 x 350, monochrome'],
  [16, '16 (10h): 640 x 350, 16 colours'],
  [17, '17 (11h): 640 x 480, 2 colours'],
  [18, '18 (12h): 640 x 480, 16 colours'],
  [19, '19 (13h): 320 x 200, 256 colours'],
];
const DCX_MAGIC = 987654321;
const DCX_MOST_PAGES = 1023;
const DCX_TABLE_BYTES = 4 * (DCX_MOST_PAGES + 2);
// The worker's answers to a screen's request: lumisk showed the file, the
// adapter has no such mode, lumisk could not show all of the file; and the
// file is not a PCX file (for a screen in the mode its header suggests).
const SCREEN_MODE_REFUSED = 1;
const SCREEN_NOT_SHOWN = 2;
const SCREEN_NOT_PCX = 5;
const BROWSER_FORMATS = [
  ['PNG', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
  ['JPEG', [0xff, 0xd8, 0xff]],
  ['GIF', [0x47, 0x49, 0x46, 0x38]],
];

const element = (id) => document.getElementById(id);

// ---- The worker -------------------------------------------------------

const kit = {
  worker: null,
  ready: null,
  pending: new Map(),
  nextId: 1,
  kept: new Map(), // path -> Blob: what a new worker is given again
  answering: false, // the worker has started and has the kept files
  compiled: null, // a promise of the WebAssembly module, compiled once
  busy: 0,
};

function failPending(message) {
  for (const { reject, timer } of kit.pending.values()) {
    clearTimeout(timer);
    reject(new Error(message));
  }
  kit.pending.clear();
}

function restartWorker(message) {
  if (kit.worker) {
    kit.worker.terminate();
  }
  failPending(message);
  startWorker();
}

// The module's WebAssembly, compiled (off the page's thread) while the first
// worker starts, and kept for the workers started after it.
function compileModule() {
  const text = atob(element('module-binary').textContent.trim());
  const binary = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    binary[i] = text.charCodeAt(i);
  }
  kit.compiled = WebAssembly.compile(binary);
  kit.compiled.catch(() => {});
}

function startWorker() {
  const source = element('worker-source').textContent;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const worker = new Worker(url);
  kit.worker = worker;
  kit.answering = false;
  let started;
  let refused;
  let answering = false;
  // A worker that dies after it started is replaced; one that never
  // started says why, and is not tried again.
  const died = (why) => {
    refused(new Error(why));
    if (answering) {
      restartWorker(`The kit stopped on this file (${why}).`);
    }
  };
  kit.ready = new Promise((resolve, reject) => {
    started = resolve;
    refused = reject;
  });
  kit.ready.catch(() => {});
  kit.compiled.then((compiled) => worker.postMessage({ op: 'start', compiled }), (error) => {
    refused(new Error(`its WebAssembly module did not compile (${error.message})`));
  });
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'ready') {
      URL.revokeObjectURL(url);
      answering = true;
      kit.answering = true;
      for (const [path, blob] of kit.kept) {
        worker.postMessage({ op: 'put', path, blob });
      }
      started();
    } else if (message.type === 'fatal') {
      died(message.message);
    } else if (message.type === 'early') {
      const waiting = kit.pending.get(message.id);
      if (waiting && waiting.early) {
        waiting.early(message.answer);
      }
    } else {
      const waiting = kit.pending.get(message.id);
      if (waiting) {
        kit.pending.delete(message.id);
        clearTimeout(waiting.timer);
        if (message.error) {
          // What the module held may be half done: a new worker starts afresh.
          waiting.reject(new Error(`The kit stopped on this file (${message.error}).`));
          restartWorker('The kit was started again after an error.');
        } else {
          waiting.resolve(message.answer);
        }
      }
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    died(event.message || 'an error in its worker');
  };
}

// One request; rejected with words when the worker fails or passes the
// limit. `early` takes a part of the answer that comes before the rest.
async function ask(op, request, limitMs, early) {
  await kit.ready;
  return new Promise((resolve, reject) => {
    const id = kit.nextId++;
    const timer = setTimeout(() => {
      kit.pending.delete(id);
      reject(new Error(`The kit did not finish within ${limitMs / 1000} seconds and was stopped.`));
      restartWorker('The kit was stopped.');
    }, limitMs);
    kit.pending.set(id, { resolve, reject, timer, early });
    kit.worker.postMessage(Object.assign({ op, id }, request));
  });
}

// A file for the kit, as a Blob: the worker reads it itself, so that a
// large file is not copied through the page, and takes it at once, so that
// its reading overlaps what is asked before the file is needed. A worker
// still starting is given every kept file when it is ready.
function keep(path, blob) {
  kit.kept.set(path, blob);
  if (kit.answering) {
    kit.worker.postMessage({ op: 'put', path, blob });
  }
}

function forget(path) {
  if (kit.kept.delete(path) && kit.answering) {
    kit.worker.postMessage({ op: 'remove', path });
  }
}

// Work the page does, counted so that a test can wait until it is all done.
async function job(work) {
  kit.busy++;
  try {
    await work();
  } finally {
    kit.busy--;
  }
}

// ---- What the page shows ---------------------------------------------

const state = {
  name: '',
  file: null,
  kind: '', // 'pcx', 'dcx', 'browser' (decoded here), 'kit' (BMP, TGA, anything else)
  format: '',
  pages: [], // DCX: [start, end) of each page
  input: '', // the path the kit reads: the file, a DCX page, or the decoded pixels as TGA
  screenAsked: 0,
  openedAt: 0,
  made: '', // the path of the last file made
  files: [], // the files chosen or dropped together
};

// How long the last file took to show, from the moment it was chosen (the
// time of the browser's event) until each part was first drawn (ms).
const timings = {};
window.pcximgTimings = timings;

function timeTaken(what) {
  if (!(what in timings)) {
    timings[what] = performance.now() - state.openedAt;
  }
}

function showError(id, text) {
  const box = element(id);
  box.textContent = text || '';
  box.hidden = !text;
}

function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function startsWith(bytes, signature) {
  return bytes.length >= signature.length && signature.every((byte, i) => bytes[i] === byte);
}

async function firstBytes(blob, count) {
  return new Uint8Array(await blob.slice(0, count).arrayBuffer());
}

function readUint32(bytes, at) {
  return (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;
}

function kindOf(bytes) {
  if (bytes.length >= 4 && readUint32(bytes, 0) === DCX_MAGIC) {
    return ['dcx', 'DCX'];
  }
  if (bytes.length > 0 && bytes[0] === 0x0a) {
    return ['pcx', 'PCX'];
  }
  for (const [format, signature] of BROWSER_FORMATS) {
    if (startsWith(bytes, signature)) {
      return ['browser', format];
    }
  }
  const riff = [0x52, 0x49, 0x46, 0x46];
  const webp = [0x57, 0x45, 0x42, 0x50];
  if (startsWith(bytes, riff) && startsWith(bytes.subarray(8), webp)) {
    return ['browser', 'WebP'];
  }
  return ['kit', ''];
}

// The pages of a DCX file as the kit finds them: offsets until a zero, each
// page running to the next offset (or to the end of the file). `bytes`: the
// file's first bytes, `size` its whole size.
function dcxPages(bytes, size) {
  const offsets = [];
  for (let at = 4; at + 4 <= bytes.length && offsets.length < DCX_MOST_PAGES; at += 4) {
    const offset = readUint32(bytes, at);
    if (offset === 0) {
      break;
    }
    offsets.push(offset);
  }
  return offsets.map((start, i) => {
    const next = i + 1 < offsets.length ? offsets[i + 1] : 0;
    return [Math.min(start, size), next > start ? Math.min(next, size) : size];
  });
}

// An uncompressed TGA of RGBA pixels, top row first: how pixels the browser
// decoded reach the kit, whose own TGA reader reads them. Opaque pictures
// go as 24-bit RGB, as pcxconv's own readers give them.
function tgaFile(width, height, rgba) {
  let opaque = true;
  for (let i = 3; i < rgba.length; i += 4) {
    if (rgba[i] !== 255) {
      opaque = false;
      break;
    }
  }
  const size = opaque ? 3 : 4;
  const file = new Uint8Array(18 + width * height * size);
  file[2] = 2;
  file[12] = width & 0xff;
  file[13] = width >> 8;
  file[14] = height & 0xff;
  file[15] = height >> 8;
  file[16] = size * 8;
  file[17] = 0x20 | (opaque ? 0 : 8);
  for (let i = 0, j = 18; i < rgba.length; i += 4, j += size) {
    file[j] = rgba[i + 2];
    file[j + 1] = rgba[i + 1];
    file[j + 2] = rgba[i];
    if (!opaque) {
      file[j + 3] = rgba[i + 3];
    }
  }
  return file;
}

async function decodeInBrowser(file, format) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (error) {
    throw new Error(`This file starts as a ${format} picture, but the browser could not decode it: ` +
      'it is damaged or cut short.');
  }
  if (bitmap.width > 32766 || bitmap.height > 32766) {
    throw new Error(`The picture is ${bitmap.width} x ${bitmap.height} pixels: no PCX file holds a side ` +
      'of more than 32766.');
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  return tgaFile(bitmap.width, bitmap.height, pixels);
}

function drawPixels(canvas, answer) {
  canvas.width = answer.width;
  canvas.height = answer.height;
  canvas.getContext('2d').putImageData(new ImageData(answer.pixels, answer.width, answer.height), 0, 0);
}

// The width of the page's column, as the browser last laid it out: asked
// for while drawing, it would make the browser lay the page out at once.
let columnWidth = 0;
const SCREENS = ['screen', 'made-screen'];

// The screen at a whole multiple of its width that fits the column; its
// height follows from the 4:3 shape (page.css).
function sizeScreen(canvas) {
  if (canvas.width === 0) {
    return;
  }
  const room = Math.max(columnWidth, 320);
  const factor = Math.max(1, Math.floor(Math.min(room, 960) / canvas.width));
  canvas.style.width = `${canvas.width * factor}px`;
}

function followColumn() {
  const column = element('open');
  columnWidth = column.clientWidth;
  new ResizeObserver(() => {
    columnWidth = column.clientWidth;
    for (const id of SCREENS) {
      sizeScreen(element(id));
    }
  }).observe(column);
}

async function showReport() {
  const answer = await ask('hedrix', { path: state.kind === 'dcx' ? state.input : state.name }, LOOK_LIMIT_MS);
  element('report').textContent = answer.stdout;
  showError('report-errors', answer.stderr);
  element('report-section').hidden = false;
}

async function showPicture() {
  const answer = await ask('picture', { path: state.input }, LOOK_LIMIT_MS);
  const canvas = element('picture');
  if (answer.reason) {
    canvas.width = 0;
    canvas.height = 0;
    element('picture-size').textContent = '';
    showError('picture-error', `pcxconv cannot read this picture: ${answer.reason}.`);
  } else {
    drawPixels(canvas, answer);
    element('picture-size').textContent = `${answer.width} x ${answer.height} pixels`;
    canvas.setAttribute('aria-label', `The picture of ${state.name}, ${answer.width} x ${answer.height} pixels`);
    showError('picture-error', '');
  }
  element('picture-png').disabled = Boolean(answer.reason);
  element('picture-section').hidden = false;
  timeTaken('picture');
}

// lumisk FILE MODE on the chosen adapter: the newest choice wins. The
// screen is drawn as soon as the rest of the file cannot change it; whether
// lumisk showed all of the file is known when all of it has been read.
// `likely`: in the mode the file's header suggests, which the worker finds
// as soon as the header has come, and only when the file is a PCX file;
// it is asked for before the page knows what the file is, so that the
// screen waits for no more than the file's first bytes.
async function showScreen(likely = false) {
  const section = element('screen-section');
  if (!likely && state.kind !== 'pcx' && state.kind !== 'dcx') {
    section.hidden = true;
    return;
  }
  const asked = ++state.screenAsked;
  const adapter = Number(element('screen-adapter').value);
  const request = { path: state.input, likely, mode: Number(element('screen-mode').value), adapter,
    pieceBytes: PIECE_BYTES };
  const canvas = element('screen');
  const choose = (mode) => {
    if (likely) {
      element('screen-mode').value = String(mode);
      element('make-mode').value = String(mode);
    }
    section.hidden = false;
  };
  const draw = (screen) => {
    if (asked !== state.screenAsked) {
      return;
    }
    choose(screen.mode);
    drawPixels(canvas, screen);
    sizeScreen(canvas);
    canvas.setAttribute('aria-label', `${state.name} in mode ${screen.mode} on the ${ADAPTER_NAMES[adapter]}`);
    element('screen-note').textContent = `Mode ${screen.mode} on the ${ADAPTER_NAMES[adapter]}: ` +
      `${screen.width} x ${screen.height} pixels, shown at 4:3.`;
    element('screen-png').disabled = false;
    timeTaken('screen');
    // The frame that shows it: begun before its drawing, painted by the
    // time a task posted from its start runs.
    requestAnimationFrame(() => {
      const painted = new MessageChannel();
      painted.port1.onmessage = () => timeTaken('screenPainted');
      painted.port2.postMessage(0);
    });
  };
  const answer = await ask('show', request, LOOK_LIMIT_MS, draw);
  if (asked !== state.screenAsked || answer.result === SCREEN_NOT_PCX) {
    return;
  }
  choose(answer.mode);
  if (answer.result === SCREEN_MODE_REFUSED) {
    canvas.width = 0;
    canvas.height = 0;
    element('screen-note').textContent = '';
    showError('screen-error', `The ${ADAPTER_NAMES[adapter]} has no mode ${answer.mode}: ` +
      `lumisk says "ERROR: could not set display adapter to mode ${answer.mode}."`);
    element('screen-png').disabled = true;
    return;
  }
  if (answer.pixels) {
    draw(answer);
  }
  showError('screen-error', answer.result === SCREEN_NOT_SHOWN ?
    'lumisk could not show all of this file (it is not a PCX file, or is damaged or cut short): ' +
    `lumisk says "ERROR: Could not read file ${state.input}." What reached the screen is shown.` : '');
  timeTaken('screenChecked');
}

async function openPage(number) {
  const [start, end] = state.pages[number];
  const previous = state.input;
  state.input = `${stem(state.name)}-${number + 1}.pcx`;
  if (previous !== state.input && previous !== state.name) {
    forget(previous);
  }
  keep(state.input, state.file.slice(start, end));
  await Promise.all([showScreen(true), showReport(), showPicture()]);
}

const RESULT_SECTIONS = ['report-section', 'picture-section', 'screen-section', 'make-section'];

async function openFile(file, chosenAt) {
  for (const id of RESULT_SECTIONS.concat(['made', 'pages'])) {
    element(id).hidden = true;
  }
  for (const id of ['error', 'make-messages', 'report-errors', 'picture-error', 'screen-error']) {
    showError(id, '');
  }
  element('make-status').textContent = '';
  element('status').textContent = `Reading ${file.name}…`;
  state.openedAt = chosenAt;
  for (const key of Object.keys(timings)) {
    delete timings[key];
  }
  for (const path of [...kit.kept.keys()]) {
    forget(path);
  }
  Object.assign(state, { name: file.name, file, kind: '', format: '', pages: [], input: file.name });
  element('status').textContent = `${file.name}: ${file.size} bytes.`;
  // The worker reads the file while the page reads its first bytes: the
  // screen's request then waits for the file's bytes in the worker.
  keep(file.name, file);
  const screen = showScreen(true);
  screen.catch(() => {});
  const head = await firstBytes(file, DCX_TABLE_BYTES);
  const [kind, format] = kindOf(head);
  Object.assign(state, { kind, format });
  if (format) {
    element('status').textContent = `${file.name}: ${file.size} bytes, ${format}.`;
  }
  if (kind === 'dcx') {
    state.pages = dcxPages(head, file.size);
    if (state.pages.length === 0) {
      throw new Error('This DCX file lists no page.');
    }
    const chooser = element('page');
    chooser.replaceChildren(...state.pages.map((_, i) => new Option(`page ${i + 1} of ${state.pages.length}`, i)));
    element('pages').hidden = false;
    element('make-section').hidden = false;
    await screen;
    await openPage(0);
  } else {
    // The screen first, as lumisk shows it; hedrix reads any file, also one
    // the browser then fails to decode.
    const shown = [screen, showReport()];
    if (kind === 'browser') {
      state.input = `${file.name}.tga`;
      keep(state.input, new Blob([await decodeInBrowser(file, format)]));
    }
    element('make-section').hidden = false;
    await Promise.all(shown.concat([showPicture()]));
    if (kind !== 'pcx' && element('picture-error').hidden) {
      element('status').textContent += ' lumisk shows PCX files only: make one for a mode below to see ' +
        'this picture on a PC screen.';
    }
  }
  timeTaken('all');
}

// pcxconv --mode with the panel's choices; then the screen its file shows.
async function make() {
  const mode = element('make-mode').value;
  const adapter = element('make-adapter').value;
  const output = `/out/${stem(state.name)}-mode${mode}.pcx`;
  const words = ['--timeout', '0', '--mode', mode, '--adapter', adapter, '--dither', element('make-dither').value];
  if (element('make-fit').value) {
    words.push(element('make-fit').value);
  }
  const palette = element('make-palette').files[0];
  if (palette) {
    const path = `/out/palette-${palette.name}`;
    keep(path, palette);
    words.push('--palette', path);
  }
  words.push(state.input, output);
  element('make-status').textContent = 'Making the file…';
  element('made').hidden = true;
  forget(state.made);
  const answer = await ask('pcxconv', { arguments: words, output }, MAKE_LIMIT_MS);
  showError('make-messages', (answer.stderr + answer.stdout).trim());
  if (answer.status !== 0 || !answer.bytes) {
    element('make-status').textContent = 'pcxconv could not make the file.';
    return;
  }
  state.made = output;
  keep(output, new Blob([answer.bytes]));
  const adapterNumber = ['vga', 'ega', 'cga'].indexOf(adapter);
  let screen = null;
  const shown = await ask('show', { path: output, mode: Number(mode), adapter: adapterNumber, pieceBytes: PIECE_BYTES },
    LOOK_LIMIT_MS, (early) => {
      screen = early;
    });
  screen = screen || shown;
  const link = element('made-pcx');
  if (link.href.startsWith('blob:')) {
    URL.revokeObjectURL(link.href);
  }
  link.href = URL.createObjectURL(new Blob([answer.bytes], { type: 'image/x-pcx' }));
  link.download = output.slice('/out/'.length);
  // Shown before it is sized, which takes the width of its column.
  element('made').hidden = false;
  const canvas = element('made-screen');
  drawPixels(canvas, screen);
  sizeScreen(canvas);
  canvas.setAttribute('aria-label', `The screen ${link.download} shows in mode ${mode} on the ${adapter.toUpperCase()}`);
  element('make-status').textContent =
    `Made ${link.download}: ${answer.bytes.length} bytes for mode ${mode} on the ${adapter.toUpperCase()}.`;
}

function downloadCanvas(canvas, name) {
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
}

// Every failure ends as words on the page.
function guarded(work, errorBox) {
  return () => job(async () => {
    try {
      await work();
    } catch (error) {
      showError(errorBox, error.message);
    }
  });
}

// Several files: a chooser of them, the first one open.
function openFiles(list, chosenAt) {
  const files = [...list];
  if (files.length === 0) {
    return;
  }
  state.files = files;
  const chooser = element('chosen');
  chooser.replaceChildren(...files.map((file, i) => new Option(`${file.name} (${i + 1} of ${files.length})`, i)));
  element('files').hidden = files.length < 2;
  guarded(() => openFile(files[0], chosenAt), 'error')();
}

function fillModes(select) {
  for (const [mode, text] of MODES) {
    select.add(new Option(text, mode));
  }
  select.value = '19';
}

function setUp() {
  followColumn();
  fillModes(element('screen-mode'));
  fillModes(element('make-mode'));
  const input = element('file');
  input.addEventListener('change', (event) => openFiles(input.files, event.timeStamp));
  // A file dropped anywhere on the page is opened, not shown by the browser
  // in the page's place.
  const drop = element('drop');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) {
      drop.classList.remove('dragging');
    }
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('dragging');
    openFiles(event.dataTransfer.files, event.timeStamp);
  });
  element('chosen').addEventListener('change',
    guarded(() => openFile(state.files[Number(element('chosen').value)], performance.now()), 'error'));
  element('page').addEventListener('change', guarded(() => openPage(Number(element('page').value)), 'error'));
  for (const id of ['screen-mode', 'screen-adapter']) {
    element(id).addEventListener('change', guarded(() => showScreen(), 'screen-error'));
  }
  element('make').addEventListener('submit', (event) => {
    event.preventDefault();
    guarded(make, 'make-messages')();
  });
  element('screen-png').addEventListener('click', () => downloadCanvas(element('screen'),
    `${stem(state.name)}-mode${element('screen-mode').value}-` +
    `${ADAPTER_NAMES[element('screen-adapter').value].toLowerCase()}.png`));
  element('picture-png').addEventListener('click', () => downloadCanvas(element('picture'),
    `${stem(state.name)}.png`));
  element('made-png').addEventListener('click', () => downloadCanvas(element('made-screen'),
    `${stem(element('made-pcx').download)}-screen.png`));
  try {
    compileModule();
    startWorker();
  } catch (error) {
    showError('error', `The kit could not start in this browser: ${error.message}`);
    return;
  }
  kit.ready.then(() => {
    window.pcximgReadyAt = performance.now();
    element('status').textContent = 'Ready: open a picture.';
  }, (error) => showError('error', `The kit could not start in this browser: ${error.message}`));
}

// For tests and scripts: resolves once everything asked for is drawn.
window.pcximgSettled = () => new Promise((resolve) => {
  const look = () => (kit.busy === 0 ? resolve() : setTimeout(look, 20));
  look();
});

setUp();
