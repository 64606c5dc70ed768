// HTTP and file-system panels of the test page: every command of the "http"
// and "fs" plugins can be tried by hand. Built with the panel kit.
(function () {
  'use strict';

  const kit = window.panelKit;
  const { element, section, labelled } = kit;
  const bridge = kit.nativeBridge();
  const describe = (value) => kit.describe(value, 1500);
  const logTo = (pre) => kit.logTo(pre, 14);

  // A byte payload: 4-byte big-endian header length, the JSON header, the data.
  function framed(header, data) {
    const head = new TextEncoder().encode(JSON.stringify(header));
    const payload = new Uint8Array(4 + head.length + data.length);
    new DataView(payload.buffer).setUint32(0, head.length);
    payload.set(head, 4);
    payload.set(data, 4 + head.length);
    return payload;
  }

  const bytesToText = (bytes) => new TextDecoder().decode(new Uint8Array(bytes));

  // ---- HTTP ---------------------------------------------------------------
  const httpUrl = element('input', { id: 'http-url', type: 'url', size: 60, value: 'https://example.com/' });
  const httpMethod = element('select', { id: 'http-method' },
    ['GET', 'POST', 'PUT', 'DELETE', 'HEAD', 'OPTIONS'].map((m) => element('option', { value: m, textContent: m })));
  const httpHeaders = element('textarea', {
    id: 'http-headers', rows: 2, cols: 60, value: '[["Accept", "application/json"]]',
  });
  const httpBody = element('textarea', { id: 'http-body', rows: 2, cols: 60, value: '' });
  const httpTimeout = element('input', { id: 'http-timeout', type: 'number', min: 1, value: 12000 });
  const httpRedirects = element('input', { id: 'http-redirects', type: 'number', min: 0, value: 20 });
  const httpButtons = {
    run: element('button', { id: 'http-run', type: 'button', textContent: 'Fetch whole' }),
    fetch: element('button', { id: 'http-fetch', type: 'button', textContent: 'fetch' }),
    send: element('button', { id: 'http-send', type: 'button', textContent: 'fetch_send' }),
    read: element('button', { id: 'http-read', type: 'button', textContent: 'fetch_read_body' }),
    cancel: element('button', { id: 'http-cancel', type: 'button', textContent: 'fetch_cancel' }),
    cancelBody: element('button', { id: 'http-cancel-body', type: 'button', textContent: 'fetch_cancel_body' }),
  };
  const httpIds = element('span', { id: 'http-ids', textContent: 'request: -, response: -' });
  const httpOutput = element('pre', { id: 'http-output' });
  const httpLog = logTo(httpOutput);

  document.body.append(section('panel-http', 'HTTP plugin', [
    element('div', {}, [labelled('URL', httpUrl), ' ', labelled('Method', httpMethod)]),
    element('div', {}, [labelled('Headers (JSON pairs or object)', httpHeaders)]),
    element('div', {}, [labelled('Body (text, empty for none)', httpBody)]),
    element('div', {}, [labelled('Time-out ms', httpTimeout), ' ', labelled('Max redirections', httpRedirects)]),
    element('div', {}, [httpButtons.run, ' ', httpButtons.fetch, ' ', httpButtons.send, ' ', httpButtons.read, ' ',
      httpButtons.cancel, ' ', httpButtons.cancelBody, ' ', httpIds]),
    httpOutput,
  ]));

  // ---- File system --------------------------------------------------------
  const fsPath = element('input', { id: 'fs-path', type: 'text', size: 50, value: 'panel-test/hello.txt' });
  const fsBase = element('select', { id: 'fs-base' },
    ['', 'AppData', 'AppCache', 'Document', 'Download', 'Home'].map((name) =>
      element('option', { value: name, textContent: name || '(none: absolute, $VAR/… or file://)' })));
  fsBase.value = 'AppData';
  const fsData = element('textarea', { id: 'fs-data', rows: 3, cols: 60, value: 'Hello from the test page.\n' });
  const fsRecursive = element('input', { id: 'fs-recursive', type: 'checkbox', checked: true });
  const fsAppend = element('input', { id: 'fs-append', type: 'checkbox' });
  const fsCommands = ['exists', 'mkdir', 'read_dir', 'read_file', 'read_text_file', 'read_text_file_lines',
    'write_file', 'write_file (bytes)', 'open + write', 'remove'];
  const fsButtons = fsCommands.map((name) =>
    element('button', { type: 'button', textContent: name, id: 'fs-' + name.replace(/[^a-z_]+/g, '-') }));
  const fsOutput = element('pre', { id: 'fs-output' });
  const fsLog = logTo(fsOutput);

  document.body.append(section('panel-fs', 'File-system plugin', [
    element('div', {}, [labelled('Path', fsPath), ' ', labelled('Base directory', fsBase)]),
    element('div', {}, [labelled('Data', fsData)]),
    element('div', {}, [labelled('recursive', fsRecursive), ' ', labelled('append', fsAppend)]),
    element('div', {}, fsButtons.flatMap((button) => [button, ' '])),
    fsOutput,
  ]));

  if (!bridge) {
    httpLog('native bridge not available');
    fsLog('native bridge not available');
    for (const button of [...Object.values(httpButtons), ...fsButtons]) button.disabled = true;
    return;
  }
  const invoke = (command, args) => bridge.invoke(command, args);

  // ---- HTTP handlers ------------------------------------------------------
  let requestRid = null;
  let responseRid = null;
  const showIds = () => {
    httpIds.textContent = 'request: ' + (requestRid ?? '-') + ', response: ' + (responseRid ?? '-');
  };

  function requestArgs() {
    const args = { url: httpUrl.value, method: httpMethod.value };
    if (httpHeaders.value.trim()) args.headers = JSON.parse(httpHeaders.value);
    if (httpBody.value) args.body = httpBody.value;
    if (httpTimeout.value) args.timeoutMs = Number(httpTimeout.value);
    if (httpRedirects.value !== '') args.maxRedirections = Number(httpRedirects.value);
    return args;
  }

  async function doFetch() {
    requestRid = await invoke('plugin:http|fetch', requestArgs());
    responseRid = null;
    showIds();
    httpLog('registered request ' + requestRid);
  }

  async function doSend() {
    const head = await invoke('plugin:http|fetch_send', { rid: requestRid });
    responseRid = head.rid;
    showIds();
    httpLog(head.status + ' ' + head.statusText + ' ' + head.url + '\nheaders: ' + describe(head.headers));
  }

  // One chunk; returns false at the end of the body.
  async function doRead(collect) {
    const chunk = await invoke('plugin:http|fetch_read_body', { rid: responseRid });
    if (chunk === null) {
      httpLog('end of body');
      responseRid = null;
      showIds();
      return false;
    }
    if (collect) collect.push(...chunk);
    else httpLog('chunk of ' + chunk.length + ' bytes: ' + describe(bytesToText(chunk.slice(0, 200))));
    return true;
  }

  function guarded(action, log) {
    return () => action().catch((error) => log('error: ' + describe(error)));
  }

  httpButtons.run.addEventListener('click', guarded(async () => {
    const started = performance.now();
    await doFetch();
    await doSend();
    const body = [];
    while (await doRead(body)) { /* until the end marker */ }
    httpLog(body.length + ' bytes in ' + (performance.now() - started).toFixed(0) + ' ms: ' +
      describe(bytesToText(body.slice(0, 400))));
  }, httpLog));
  httpButtons.fetch.addEventListener('click', guarded(doFetch, httpLog));
  httpButtons.send.addEventListener('click', guarded(doSend, httpLog));
  httpButtons.read.addEventListener('click', guarded(() => doRead(null), httpLog));
  httpButtons.cancel.addEventListener('click', guarded(async () => {
    await invoke('plugin:http|fetch_cancel', { rid: requestRid });
    httpLog('cancelled request ' + requestRid);
  }, httpLog));
  httpButtons.cancelBody.addEventListener('click', guarded(async () => {
    await invoke('plugin:http|fetch_cancel_body', { rid: responseRid });
    httpLog('cancelled response ' + responseRid);
  }, httpLog));

  // ---- File-system handlers -----------------------------------------------
  function target(extra) {
    const args = Object.assign({ path: fsPath.value }, extra || {});
    if (fsBase.value) args.baseDir = fsBase.value;
    return args;
  }

  const fsActions = {
    exists: async () => fsLog('exists: ' + await invoke('plugin:fs|exists', target())),
    mkdir: async () => {
      await invoke('plugin:fs|mkdir', target({ recursive: fsRecursive.checked }));
      fsLog('directory made');
    },
    read_dir: async () => fsLog('entries: ' + describe(await invoke('plugin:fs|read_dir', target()))),
    read_file: async () => {
      const bytes = await invoke('plugin:fs|read_file', target());
      fsLog(bytes.length + ' bytes: ' + describe(bytesToText(bytes.slice(0, 400))));
    },
    read_text_file: async () => fsLog('text: ' + describe(await invoke('plugin:fs|read_text_file', target()))),
    read_text_file_lines: async () => {
      const rid = await invoke('plugin:fs|read_text_file_lines', target());
      let total = 0;
      for (;;) {
        const batch = await invoke('plugin:fs|read_text_file_lines_next', { rid });
        total += batch.lines.length;
        if (batch.lines.length) fsLog('lines: ' + describe(batch.lines.slice(0, 5)));
        if (batch.done) break;
      }
      fsLog(total + ' lines in all');
    },
    write_file: async () => {
      await invoke('plugin:fs|write_file', target({ data: fsData.value, append: fsAppend.checked }));
      fsLog('written as text');
    },
    'write_file (bytes)': async () => {
      const data = new TextEncoder().encode(fsData.value);
      await invoke('plugin:fs|write_file', framed(target({ append: fsAppend.checked }), data));
      fsLog(data.length + ' bytes written as a byte payload');
    },
    'open + write': async () => {
      const rid = await invoke('plugin:fs|open', target({ write: true, create: true, append: true }));
      const first = await invoke('plugin:fs|write', { rid, data: fsData.value });
      const second = await invoke('plugin:fs|write', framed({ rid }, new TextEncoder().encode(fsData.value)));
      fsLog('file ' + rid + ': wrote ' + first + ' + ' + second + ' bytes');
    },
    remove: async () => {
      await invoke('plugin:fs|remove', target({ recursive: fsRecursive.checked }));
      fsLog('removed');
    },
  };
  fsButtons.forEach((button, index) => {
    button.addEventListener('click', guarded(fsActions[fsCommands[index]], fsLog));
  });
})();
