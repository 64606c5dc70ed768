// Speech panel of the test page: lists the voices, speaks a text and stops
// all speech through the native speech commands. Self-contained; no inline
// handlers, so it runs under the page's content security policy.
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

  const voiceSelect = element('select', { id: 'tts-voice' }, [
    element('option', { value: '', textContent: '(default voice)' }),
  ]);
  const rateInput = element('input', {
    id: 'tts-rate', type: 'number', min: '0.5', max: '3', step: '0.1', value: '1',
  });
  const textBox = element('textarea', { id: 'tts-text', rows: 4, cols: 60 });
  const speakButton = element('button', { id: 'tts-speak', type: 'button', textContent: 'Speak' });
  const stopButton = element('button', { id: 'tts-stop', type: 'button', textContent: 'Stop' });
  // Speak and stop answer independently, so each outcome gets its own line.
  const outcome = element('pre', { id: 'tts-outcome' });

  const section = element('section', { id: 'tts-panel' }, [
    element('h2', { textContent: 'Speech' }),
    element('label', { textContent: 'Voice ' }, [voiceSelect]),
    ' ',
    element('label', { textContent: 'Rate ' }, [rateInput]),
    element('div', {}, [textBox]),
    element('div', {}, [speakButton, ' ', stopButton]),
    outcome,
  ]);
  document.body.append(section);

  function show(text) {
    const lines = outcome.textContent ? outcome.textContent.split('\n') : [];
    lines.push(text);
    outcome.textContent = lines.slice(-8).join('\n');
  }

  if (!bridge || typeof bridge.invoke !== 'function') {
    show('native bridge not available');
    speakButton.disabled = true;
    stopButton.disabled = true;
    return;
  }

  bridge.invoke('tts_get_voices', { lang: null }).then(
    (voices) => {
      for (const voice of voices) {
        voiceSelect.append(element('option', {
          value: voice.id, textContent: voice.name + ' [' + voice.language + ']',
        }));
      }
    },
    (error) => show('voices failed: ' + describe(error)),
  );

  speakButton.addEventListener('click', () => {
    const text = textBox.value;
    const voiceId = voiceSelect.value || null;
    const rate = rateInput.value === '' ? null : Number(rateInput.value);
    show('speaking…');
    // The reply arrives only when the speech has ended (or was stopped).
    bridge.invoke('tts_speak', { text, voiceId, rate }).then(
      (value) => show('spoken: ' + describe(value)),
      (error) => show('speak failed: ' + describe(error)),
    );
  });

  stopButton.addEventListener('click', () => {
    bridge.invoke('tts_stop').then(
      (value) => show('stopped: ' + describe(value)),
      (error) => show('stop failed: ' + describe(error)),
    );
  });
})();
