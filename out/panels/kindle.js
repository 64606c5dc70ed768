// Kindle panel of the test page: discovers "My Clippings.txt" files and reads
// one on request, showing its size and first lines. Built with the panel kit.
(function () {
  'use strict';

  const { element, section, describe, nativeBridge } = window.panelKit;
  const bridge = nativeBridge();
  const PREVIEW_LINES = 8;

  function formatTime(ms) {
    return ms === null || ms === undefined ? 'no time' : new Date(Number(ms)).toISOString();
  }

  const discoverButton = element('button', {
    id: 'kindle-discover', type: 'button', textContent: 'Discover',
  });
  const status = element('p', { id: 'kindle-status' });
  const list = element('ol', { id: 'kindle-entries' });
  document.body.append(section('kindle-panel', 'Kindle', [discoverButton, status, list]));

  if (!bridge) {
    status.textContent = 'native bridge not available';
    discoverButton.disabled = true;
    return;
  }

  async function read(entry, button, output) {
    button.disabled = true;
    output.textContent = 'reading …';
    try {
      const reply = await bridge.invoke('read_kindle_clippings_file', { path: entry.path });
      // The reply is an array of byte values; a typed array or buffer works too.
      const bytes = reply instanceof Uint8Array ? reply : new Uint8Array(reply);
      const text = new TextDecoder('utf-8').decode(bytes);
      const lines = text.split(/\r?\n/).slice(0, PREVIEW_LINES);
      output.textContent = bytes.length + ' bytes\n' + lines.join('\n');
    } catch (error) {
      output.textContent = 'error: ' + describe(error);
    } finally {
      button.disabled = false;
    }
  }

  function showEntry(entry) {
    const readButton = element('button', { type: 'button', textContent: 'Read' });
    const output = element('pre', { className: 'kindle-preview' });
    readButton.addEventListener('click', () => read(entry, readButton, output));
    const summary = entry.display_name + ' — ' + entry.source_kind + ', ' + entry.file_size +
      ' bytes, ' + formatTime(entry.modified_ms);
    list.append(element('li', {}, [
      element('div', { textContent: summary }),
      element('code', { textContent: entry.path }),
      ' ', readButton, output,
    ]));
  }

  discoverButton.addEventListener('click', async () => {
    discoverButton.disabled = true;
    status.textContent = 'discovering …';
    list.replaceChildren();
    try {
      const entries = await bridge.invoke('find_kindle_clippings');
      status.textContent = entries.length === 0
        ? 'no clippings files found'
        : entries.length + (entries.length === 1 ? ' file' : ' files') + ' found';
      for (const entry of entries) showEntry(entry);
    } catch (error) {
      status.textContent = 'error: ' + describe(error);
    } finally {
      discoverButton.disabled = false;
    }
  });
})();
