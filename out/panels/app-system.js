// Panels of the test page for the app, path, process, log, deep-link, shell
// and opener plugins: each command can be called by hand with editable
// arguments, and deep links that reach the running client are shown as they
// arrive. Built with the panel kit.
(function () {
  'use strict';

  const kit = window.panelKit;
  const { element, section } = kit;
  const bridge = kit.nativeBridge();
  const describe = (value) => kit.describe(value, 1500);
  const logTo = (pre) => kit.logTo(pre, 12);

  // Example arguments per command; the text area holds them for editing.
  const plugins = {
    app: {
      title: 'Application',
      commands: {
        name: {}, version: {}, identifier: {}, bundle_type: {}, framework_version: {},
        register_listener: { event: 'back-button', handler: '<channel>' },
        remove_listener: { event: 'back-button', id: 1 },
      },
    },
    path: {
      title: 'Paths',
      commands: {
        resolve_directory: { directory: 'cache', path: 'books' },
        resolve: { paths: ['books', '../covers', 'a.jpg'] },
        normalize: { path: '/a/./b/../c/' },
        join: { paths: ['books', 'dao-de-jing.epub'] },
        dirname: { path: '/a/b/c.epub' },
        extname: { path: '/a/b/c.epub' },
        basename: { path: '/a/b/c.epub', ext: '.epub' },
        is_absolute: { path: 'relative/path' },
      },
    },
    log: {
      title: 'Log',
      commands: {
        log: { level: 3, message: 'hello from the test page', location: 'app-system.js', keyValues: { panel: 'log' } },
      },
    },
    'deep-link': {
      title: 'Deep links',
      commands: { get_current: {} },
    },
    shell: {
      title: 'Shell',
      commands: {
        execute: { program: 'ebook-convert-linux-bin', args: ['--version'] },
        open: { url: 'https://example.com/' },
      },
    },
    opener: {
      title: 'Opener',
      commands: {
        open_url: { url: 'mailto:someone@example.com' },
        open_path: { path: '/path/below/the/cache/directory/file.pdf' },
        reveal_item_in_dir: { path: '/tmp' },
      },
    },
    process: {
      title: 'Process (ends or restarts the client)',
      commands: { exit: { code: 0 }, restart: {} },
    },
  };

  function pluginPanel(name, spec) {
    const id = name.replace(/[^a-z]/g, '-');
    const select = element('select', { id: id + '-command' },
      Object.keys(spec.commands).map((command) => element('option', { value: command, textContent: command })));
    const args = element('textarea', { id: id + '-args', rows: 3, cols: 60 });
    const send = element('button', { id: id + '-call', type: 'button', textContent: 'Call' });
    const output = element('pre', { id: id + '-output' });
    const show = logTo(output);

    function fillArgs() { args.value = JSON.stringify(spec.commands[select.value]); }
    select.addEventListener('change', fillArgs);
    send.addEventListener('click', async () => {
      let parsed;
      try { parsed = args.value.trim() ? JSON.parse(args.value) : {}; } catch (error) {
        show('arguments are not JSON: ' + error.message);
        return;
      }
      // A listener needs a channel of the page; '<channel>' stands for one.
      if (parsed.handler === '<channel>') {
        parsed.handler = new bridge.Channel((message) => show('app event ' + describe(message)));
      }
      const key = 'plugin:' + name + '|' + select.value;
      try {
        show(key + ' → ' + describe(await bridge.invoke(key, parsed)));
      } catch (error) {
        show(key + ' ✗ ' + describe(error));
      }
    });
    fillArgs();

    return section('panel-plugin-' + id, spec.title + ' ("' + name + '")', [
      select, element('br'), args, element('br'), send, output,
    ]);
  }

  const sections = Object.keys(plugins).map((name) => pluginPanel(name, plugins[name]));
  document.body.append(element('div', { id: 'plugins-a' }, sections));

  if (!bridge) {
    for (const button of document.querySelectorAll('#plugins-a button')) button.disabled = true;
    return;
  }

  // URLs handed over by a later start of the client arrive as one event each.
  const deepLinkOutput = logTo(document.getElementById('deep-link-output'));
  const handler = bridge.transformCallback((event) => {
    deepLinkOutput('event ' + event.event + ' ' + describe(event.payload));
  }, false);
  bridge.invoke('plugin:event|listen', { event: 'deep-link://new-url', handler }).then(
    () => deepLinkOutput('listening for deep-link://new-url'),
    (error) => deepLinkOutput('cannot listen: ' + describe(error)));
})();
