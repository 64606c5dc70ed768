// Updater panel of the test page: inspects how far a download got and runs a
// resumable download with a progress bar fed by the download's channel events.
// Self-contained; no inline handlers, so it runs under the page's content
// security policy.
(function () {
  'use strict';

  const bridge = window.__nativeBridge;

  function element(tag, props, children) {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    for (const child of children || []) node.append(child);
    return node;
  }

  // A rejected call carries the message text; anything else is shown as JSON.
  function describe(value) {
    return typeof value === 'string' ? value : JSON.stringify(value);
  }

  const urlInput = element('input', {
    id: 'updater-url', type: 'url', size: 60, value: 'http://127.0.0.1:8080/app.dmg',
  });
  const destInput = element('input', {
    id: 'updater-dest', type: 'text', size: 60, value: '/tmp/orvanel-updater/app.dmg',
  });
  const inspectButton = element('button', { id: 'updater-inspect', type: 'button', textContent: 'Inspect' });
  const downloadButton = element('button', { id: 'updater-download', type: 'button', textContent: 'Download' });
  const bar = element('progress', { id: 'updater-progress', max: 100, value: 0 });
  const percent = element('span', { id: 'updater-percent', textContent: '' });
  const outcome = element('pre', { id: 'updater-outcome' });

  document.body.append(element('section', { id: 'updater-panel' }, [
    element('h2', { textContent: 'Updater' }),
    element('div', {}, [element('label', { textContent: 'URL ' }, [urlInput])]),
    element('div', {}, [element('label', { textContent: 'Destination ' }, [destInput])]),
    element('div', {}, [inspectButton, ' ', downloadButton]),
    element('div', {}, [bar, ' ', percent]),
    outcome,
  ]));

  function show(text) {
    const lines = outcome.textContent ? outcome.textContent.split('\n') : [];
    lines.push(text);
    outcome.textContent = lines.slice(-10).join('\n');
  }

  if (!bridge || typeof bridge.invoke !== 'function') {
    show('native bridge not available');
    inspectButton.disabled = true;
    downloadButton.disabled = true;
    return;
  }
  const invoke = (command, args) => bridge.invoke(command, args);

  function setBar(downloaded, total) {
    if (total > 0) {
      bar.max = total;
      bar.value = Math.min(downloaded, total);
      percent.textContent = (downloaded / total * 100).toFixed(1) + ' %';
    } else {
      // No size known: an indeterminate bar.
      bar.removeAttribute('value');
      percent.textContent = downloaded + ' bytes';
    }
  }

  inspectButton.addEventListener('click', () => {
    invoke('inspect_apk_download', { url: urlInput.value, destPath: destInput.value }).then(
      (state) => {
        show('state: ' + describe(state));
        setBar(state.downloadedBytes, state.totalBytes);
      },
      (error) => show('inspect failed: ' + describe(error)),
    );
  });

  downloadButton.addEventListener('click', () => {
    downloadButton.disabled = true;
    bar.value = 0;
    percent.textContent = '';
    const ch = new bridge.Channel((msg) => {
      const data = msg.data || {};
      switch (msg.event) {
        case 'started':
          setBar(data.downloaded, data.contentLength);
          show('started: ' + data.downloaded + ' of ' + data.contentLength + ' bytes' +
            (data.resumable ? ' (resuming)' : ''));
          break;
        case 'progress':
          setBar(data.downloaded, data.total);
          break;
        case 'finished':
          show('finished: ' + data.path);
          break;
        case 'error':
          show('error event: ' + data.message);
          break;
        default:
          show('event: ' + describe(msg));
      }
    });
    invoke('download_apk', { url: urlInput.value, destPath: destInput.value, onEvent: ch }).then(
      (path) => show('saved: ' + describe(path)),
      (error) => show('download failed: ' + describe(error)),
    ).finally(() => { downloadButton.disabled = false; });
  });
})();
