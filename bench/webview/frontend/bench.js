// Runs inside the shipped client and inside the engine floor alike: both give
// the page window.__nativeBridge. Figures leave through the log command; the
// native per-call times come from the reply clock, which counts every reply,
// so the order and number of calls below are fixed (see kCalls).
'use strict';

const kWarmUp = 200;
const kSequential = 2000;
const kConcurrent = 2000;
// A single burst of 2,000 calls lasts some 40 ms, too short to stand out of
// the machine's noise: each run times a few and the report takes the median.
const kConcurrentBursts = 5;

function invoke(command, args) { return window.__nativeBridge.invoke(command, args); }

// FNV-1a over the byte values, the same digest the bench script takes of the file.
function digest(array) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < array.length; ++i) {
    hash ^= array[i];
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

async function readFigures(path) {
  const begin = performance.now();
  const bytes = await invoke('read_kindle_clippings_file', { path });
  const replyMs = performance.now() - begin;
  const text = JSON.stringify(bytes);
  const parseBegin = performance.now();
  const parsed = JSON.parse(text);
  const parseMs = performance.now() - parseBegin;
  // The array of numbers that any transport must end with, built alone in
  // fresh memory: the share of the reply that no transport can avoid.
  const arrayBegin = performance.now();
  const array = new Array(bytes.length);
  for (let i = 0; i < array.length; ++i) array[i] = i & 255;
  const arrayMs = performance.now() - arrayBegin;
  return {
    replyMs, parseMs, arrayMs, length: bytes.length, digest: digest(bytes),
    parsedLength: parsed.length, arrayLength: array.length,
  };
}

async function run() {
  // Reply 0: the first page message.
  await invoke('get_desktop_arch');
  // Reply 1.
  const entries = await invoke('find_kindle_clippings');
  const pathOf = (folder) => (entries.find((e) => e.path.includes('/' + folder + '/')) || {}).path;
  for (let i = 0; i < kWarmUp; ++i) await invoke('get_desktop_arch');
  const sequentialBegin = performance.now();
  for (let i = 0; i < kSequential; ++i) await invoke('get_desktop_arch');
  const sequentialMs = performance.now() - sequentialBegin;
  const concurrentBegin = performance.now();
  let answers;
  for (let burst = 0; burst < kConcurrentBursts; ++burst)
    answers = await Promise.all(Array.from({ length: kConcurrent }, () => invoke('get_desktop_arch')));
  const concurrentMs = (performance.now() - concurrentBegin) / kConcurrentBursts;
  const small = await readFigures(pathOf('small'));
  const large = await readFigures(pathOf('large'));
  return {
    arch: answers[0],
    calls: {
      firstSequentialReply: 2 + kWarmUp, sequential: kSequential,
      concurrent: kConcurrent, concurrentBursts: kConcurrentBursts,
    },
    sequentialMs, concurrentMs, small, large,
  };
}

async function report(figures) {
  await invoke('plugin:log|log', { level: 3, message: 'BENCH ' + JSON.stringify(figures) });
  await invoke('plugin:process|exit', { code: 0 });
}

window.addEventListener('DOMContentLoaded', () => {
  run().then(report, (error) => report({ error: String(error && error.message || error) }));
});
