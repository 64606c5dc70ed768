// The test page's command panel: call any native command with arguments typed
// in by hand and see the reply or the error. Loads the family panels after it.
function commandPanel() {
  'use strict';
  const bridge = window.__nativeBridge;
  const commands = {
    sentry_status: {}, sentry_enable: {}, sentry_disable: {}, sentry_test_event: {},
    get_desktop_arch: {}, find_kindle_clippings: {},
    read_kindle_clippings_file: { path: '' },
    download_apk: { url: 'http://127.0.0.1:8080/app.apk', destPath: '/tmp/app.apk' },
    inspect_apk_download: { url: 'http://127.0.0.1:8080/app.apk', destPath: '/tmp/app.apk' },
    tts_is_available: {}, tts_stop: {}, tts_speak: { text: '你好', voiceId: null, rate: 1.0 },
    tts_get_voices: {},
  };

  function element(tag, props, children) {
    const node = Object.assign(document.createElement(tag), props || {});
    for (const child of children || []) node.append(child);
    return node;
  }

  const select = element('select', { id: 'command-name' },
    Object.keys(commands).map((name) => element('option', { value: name, textContent: name })));
  const args = element('textarea', { id: 'command-args', rows: 4, cols: 60 });
  const output = element('pre', { id: 'command-output' });
  const send = element('button', { id: 'command-send', textContent: 'Call' });

  function fillArgs() { args.value = JSON.stringify(commands[select.value], null, 1); }
  select.addEventListener('change', fillArgs);
  send.addEventListener('click', async () => {
    let parsed;
    try { parsed = args.value.trim() ? JSON.parse(args.value) : {}; } catch (error) {
      output.textContent = 'arguments are not JSON: ' + error.message;
      return;
    }
    // A channel for the download's progress events, shown as they arrive.
    if (select.value === 'download_apk') {
      parsed.onEvent = new bridge.Channel((event) => {
        output.textContent += '\nevent ' + JSON.stringify(event);
      });
    }
    output.textContent = 'calling ' + select.value + ' …';
    const started = performance.now();
    try {
      const reply = await bridge.invoke(select.value, parsed);
      const text = JSON.stringify(reply);
      output.textContent = 'reply (' + (performance.now() - started).toFixed(1) + ' ms): ' +
        (text && text.length > 2000 ? text.slice(0, 2000) + '…' : text);
    } catch (error) {
      output.textContent = 'error: ' + JSON.stringify(error);
    }
  });
  fillArgs();

  document.body.append(element('section', { id: 'panel-commands' }, [
    element('h2', { textContent: 'Native commands' }), select, element('br'), args, element('br'), send, output,
  ]));

  // Not async, so they run in this order: the kit first, then the panels.
  for (const name of ['panel-kit', 'kindle', 'tts', 'updater', 'app-system', 'http-fs', 'dialogs', 'notifications', 'menus', 'windows']) {
    document.head.append(element('script', { src: '/panels/' + name + '.js', async: false }));
  }
}

if (document.body) commandPanel();
else document.addEventListener('DOMContentLoaded', commandPanel);
