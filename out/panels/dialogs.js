// Dialog panel of the test page: opens each kind of desktop dialog with
// editable arguments and shows what it answered. Built with the panel kit.
(function () {
  'use strict';

  const kit = window.panelKit;
  const { element, section } = kit;
  const bridge = kit.nativeBridge();

  const examples = {
    open: { title: 'Open a book', pick: 'files', multiple: false, folder: null,
      filters: [{ name: 'E-books', extensions: ['epub', 'mobi', 'azw3'] }, { name: 'All files', extensions: ['*'] }] },
    save: { title: 'Export notes', folder: null, name: 'notes.txt', filters: [{ name: 'Text', extensions: ['txt'] }] },
    message: { message: 'The export is done.', title: 'Orvanel', kind: 'info', okLabel: 'Fine' },
    ask: { message: 'Delete this book?', title: 'Orvanel', kind: 'warning' },
    confirm: { message: 'Leave without saving?', title: 'Orvanel', okLabel: 'Leave', cancelLabel: 'Stay' },
  };

  const select = element('select', { id: 'dialog-command' },
    Object.keys(examples).map((name) => element('option', { value: name, textContent: name })));
  const args = element('textarea', { id: 'dialog-args', rows: 5, cols: 60 });
  const run = element('button', { id: 'dialog-run', type: 'button', textContent: 'Show dialog' });
  const fill = () => { args.value = JSON.stringify(examples[select.value], null, 1); };
  select.addEventListener('change', fill);
  fill();

  const pre = element('pre', { id: 'dialog-log' });
  const write = kit.logTo(pre, 12);
  document.body.append(section('panel-dialog', 'Dialog plugin', [
    element('div', {}, [select, ' ', run]), args, pre,
  ]));

  if (!bridge) {
    write('native bridge not available');
    run.disabled = true;
    return;
  }
  run.addEventListener('click', async () => {
    let parsed;
    try { parsed = args.value.trim() ? JSON.parse(args.value) : {}; } catch (error) {
      write('arguments are not JSON: ' + error.message);
      return;
    }
    const command = select.value;
    write(command + ' …');
    try {
      write(command + ' answered ' + kit.describe(await bridge.invoke('plugin:dialog|' + command, parsed), 1500));
    } catch (error) {
      write(command + ' error: ' + kit.describe(error));
    }
  });
})();
