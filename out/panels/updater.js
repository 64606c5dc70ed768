// Updater panel of the test page: inspects how far a download got and runs a
// resumable download with a progress bar fed by the download's channel events.
// Built with the panel kit.
(function () {
  'use strict';

  const { element, section, labelled, describe, logTo, nativeBridge } = window.panelKit;
  const bridge = nativeBridge();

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

  document.body.append(section('updater-panel', 'Updater', [
    element('div', {}, [labelled('URL', urlInput)]),
    element('div', {}, [labelled('Destination', destInput)]),
    element('div', {}, [inspectButton, ' ', downloadButton]),
    element('div', {}, [bar, ' ', percent]),
    outcome,
  ]));

  const show = logTo(outcome, 10);

  if (!bridge) {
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
