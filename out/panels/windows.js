// Window, webview, image and file-drop panels of the test page: every
// command of the "window", "webview" and "image" groups can be tried by hand,
// and the window and drag events are shown as they arrive. Built with the
// panel kit.
(function () {
  'use strict';

  const kit = window.panelKit;
  const { element, section, labelled } = kit;
  const bridge = kit.nativeBridge();
  const describe = (value) => kit.describe(value, 1500);
  const logTo = (pre) => kit.logTo(pre, 12);

  async function show(log, command, args) {
    if (!bridge) return log('no native bridge on this page');
    try {
      log(command + ' → ' + describe(await bridge.invoke(command, args || {})));
    } catch (error) {
      log(command + ' ✗ ' + describe(error));
    }
  }

  async function listen(event, log) {
    if (!bridge) return;
    const handler = bridge.transformCallback((message) => log(event + ' ' + describe(message.payload)));
    await bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
  }

  // ---- Window --------------------------------------------------------------
  const windowCommands = ['title', 'inner_size', 'outer_size', 'inner_position', 'outer_position',
    'scale_factor', 'is_always_on_top', 'is_closable', 'is_decorated', 'is_enabled', 'is_focused',
    'is_fullscreen', 'is_maximizable', 'is_maximized', 'is_minimizable', 'is_minimized', 'is_resizable',
    'is_visible', 'get_all_windows', 'theme', 'current_monitor', 'primary_monitor', 'available_monitors',
    'monitor_from_point', 'cursor_position', 'internal_toggle_maximize'];
  const windowCommand = element('select', { id: 'window-command' },
    windowCommands.map((name) => element('option', { value: name, textContent: name })));
  const windowLabel = element('input', { id: 'window-label', type: 'text', size: 10, placeholder: '(own window)' });
  const pointX = element('input', { id: 'window-point-x', type: 'number', value: 10, size: 6 });
  const pointY = element('input', { id: 'window-point-y', type: 'number', value: 10, size: 6 });
  const windowCall = element('button', { id: 'window-call', type: 'button', textContent: 'Call' });
  const windowOutput = element('pre', { id: 'window-output' });
  const windowLog = logTo(windowOutput);
  windowCall.addEventListener('click', () => {
    const args = {};
    if (windowLabel.value) args.label = windowLabel.value;
    if (windowCommand.value === 'monitor_from_point') {
      args.x = Number(pointX.value);
      args.y = Number(pointY.value);
    }
    show(windowLog, 'plugin:window|' + windowCommand.value, args);
  });
  const eventOutput = element('pre', { id: 'window-events' });
  const eventLog = logTo(eventOutput);
  for (const name of ['resized', 'moved', 'focus-changed', 'theme-changed', 'scale-changed', 'close-requested',
    'drag-enter', 'drag-over', 'drag-drop', 'drag-leave']) {
    listen('window://' + name, eventLog);
  }

  document.body.append(section('panel-window', 'Window', [
    element('div', {}, [labelled('Command', windowCommand), ' ', labelled('Label', windowLabel), ' ',
      labelled('x', pointX), ' ', labelled('y', pointY), ' ', windowCall]),
    windowOutput,
    element('h3', { textContent: 'Window and file-drop events (resize the window, drop a file on it)' }),
    eventOutput,
  ]));

  // ---- Webview -------------------------------------------------------------
  const webviewOutput = element('pre', { id: 'webview-output' });
  const webviewLog = logTo(webviewOutput);
  const webviewButtons = ['get_all_webviews', 'webview_position', 'webview_size', 'internal_toggle_devtools']
    .map((name) => {
      const button = element('button', { id: 'webview-' + name, type: 'button', textContent: name });
      button.addEventListener('click', () => show(webviewLog, 'plugin:webview|' + name));
      return button;
    });
  document.body.append(section('panel-webview', 'Webview', [
    element('div', {}, webviewButtons.flatMap((button) => [button, ' '])),
    webviewOutput,
  ]));

  // ---- Image ---------------------------------------------------------------
  const imageFile = element('input', { id: 'image-file', type: 'file', accept: '.png,.jpg,.jpeg,.ico' });
  const imagePath = element('input', { id: 'image-path', type: 'text', size: 40, value: '$APPDATA/icon.png' });
  const imageRid = element('input', { id: 'image-rid', type: 'number', size: 8 });
  const imageOutput = element('pre', { id: 'image-output' });
  const imageLog = logTo(imageOutput);
  const canvas = element('canvas', { id: 'image-canvas', width: 1, height: 1 });

  async function opened(command, args) {
    if (!bridge) return imageLog('no native bridge on this page');
    try {
      const rid = await bridge.invoke(command, args);
      imageRid.value = rid;
      imageLog(command + ' → image ' + rid);
    } catch (error) {
      imageLog(command + ' ✗ ' + describe(error));
    }
  }

  const imageButtons = {
    fromBytes: element('button', { id: 'image-from-bytes', type: 'button', textContent: 'from_bytes (chosen file)' }),
    fromPath: element('button', { id: 'image-from-path', type: 'button', textContent: 'from_path' }),
    make: element('button', { id: 'image-new', type: 'button', textContent: 'new (2x2 test pattern)' }),
    size: element('button', { id: 'image-size', type: 'button', textContent: 'size' }),
    rgba: element('button', { id: 'image-rgba', type: 'button', textContent: 'rgba (draw)' }),
    close: element('button', { id: 'image-close', type: 'button', textContent: 'close' }),
  };
  imageButtons.fromBytes.addEventListener('click', async () => {
    const file = imageFile.files[0];
    if (!file) return imageLog('choose a file first');
    opened('plugin:image|from_bytes', { bytes: Array.from(new Uint8Array(await file.arrayBuffer())) });
  });
  imageButtons.fromPath.addEventListener('click', () => opened('plugin:image|from_path', { path: imagePath.value }));
  imageButtons.make.addEventListener('click', () => opened('plugin:image|new', {
    rgba: [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128], width: 2, height: 2,
  }));
  imageButtons.size.addEventListener('click', () => show(imageLog, 'plugin:image|size', { rid: Number(imageRid.value) }));
  imageButtons.rgba.addEventListener('click', async () => {
    if (!bridge) return imageLog('no native bridge on this page');
    const rid = Number(imageRid.value);
    try {
      const size = await bridge.invoke('plugin:image|size', { rid });
      const rgba = await bridge.invoke('plugin:image|rgba', { rid });
      canvas.width = size.width;
      canvas.height = size.height;
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), size.width, size.height), 0, 0);
      imageLog('rgba → ' + rgba.length + ' bytes, drawn below');
    } catch (error) {
      imageLog('rgba ✗ ' + describe(error));
    }
  });
  imageButtons.close.addEventListener('click', () => show(imageLog, 'plugin:resources|close', { rid: Number(imageRid.value) }));

  document.body.append(section('panel-image', 'Image', [
    element('div', {}, [labelled('File', imageFile), ' ', imageButtons.fromBytes]),
    element('div', {}, [labelled('Path', imagePath), ' ', imageButtons.fromPath, ' ', imageButtons.make]),
    element('div', {}, [labelled('Image id', imageRid), ' ', imageButtons.size, ' ', imageButtons.rgba, ' ',
      imageButtons.close]),
    imageOutput,
    canvas,
  ]));

  // ---- HTML drop zone ------------------------------------------------------
  const zone = element('div', { id: 'drop-zone', textContent: 'Drop files here (the page\'s own drop zone)' });
  zone.style.cssText = 'border: 2px dashed #888; padding: 1em; margin: 0.5em 0;';
  const zoneOutput = element('pre', { id: 'drop-zone-output' });
  const zoneLog = logTo(zoneOutput);
  zone.addEventListener('dragover', (event) => event.preventDefault());
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    const files = Array.from(event.dataTransfer.files);
    zoneLog('drop: ' + files.length + ' file(s) ' + files.map((file) => file.name + ' (' + file.size + ' bytes)').join(', '));
  });
  document.body.append(section('panel-drop-zone', 'HTML drop zone', [zone, zoneOutput]));
})();
