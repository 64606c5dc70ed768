// Speech panel of the test page: lists the voices, speaks a text and stops
// all speech through the native speech commands. Built with the panel kit.
(function () {
  'use strict';

  const { element, section, labelled, describe, logTo, nativeBridge } = window.panelKit;
  const bridge = nativeBridge();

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

  document.body.append(section('tts-panel', 'Speech', [
    labelled('Voice', voiceSelect),
    ' ',
    labelled('Rate', rateInput),
    element('div', {}, [textBox]),
    element('div', {}, [speakButton, ' ', stopButton]),
    outcome,
  ]));
  const show = logTo(outcome, 8);

  if (!bridge) {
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
