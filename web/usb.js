// The USB pane, the "X32 en USB" settings and the record-target choice: shows
// the state view's usb object and sends the pane's named commands. The page
// frame calls renderUsb with every state it draws. Mixer names, file names,
// titles and notices go into the page as text only; like the frame, the pane
// writes the document only where a value changed, and does nothing at all for
// a state that changes nothing it shows.
(() => {
  'use strict';

  const element = (id) => document.getElementById(id);
  const ids = [
    'recordMode', 'recordModeWhy', 'usbPane', 'usbStatus', 'usbSampleHint', 'usbSpace', 'usbError', 'usbNotice',
    'usbFollowOff',
    'usbRecord', 'usbStop', 'usbRecover', 'usbFollowAgain', 'usbLast', 'usbFiles', 'usbLibrary', 'usbFile', 'usbPlay',
    'usbFind', 'usbRole',
    'usbHost', 'usbConnect', 'usbDevices', 'usbMixerInfo', 'usbConfirmProducer', 'usbProducerWarning',
    // the recorder panel's parts that USB-only mode takes over
    'follow', 'state', 'title', 'elapsed', 'details', 'notice', 'stop', 'config', 'settings', 'prepare', 'close',
    'startReaper',
  ];
  const page = Object.fromEntries(ids.map((id) => [id, element(id)]));

  const stateLabels = ['GESTOPT', 'GEPAUZEERD', 'LUISTEREN', 'OPNAME GEPAUZEERD', 'REC', 'VOORUITSPOELEN', 'TERUGSPOELEN'];
  const recordingNotice = 'USB neemt Main L/R op.';
  const listeningNotice = 'USB naar alle vijf IEM-mixen';
  const reservedText = 'USB opnemen uit: de leider gebruikt de USB-stick voor samples.';
  const followOffText = 'USB volgt de nummerkeuzes niet meer; alleen Reaper neemt nieuwe nummers op.';

  let lastState = {};
  let last = {};
  let hostEditing = false;
  let roleEditing = false;
  let filesShown = null;
  let devicesShown = null;
  // What the last render drew from, as text: a state that brings the same
  // (the same answer again, or one where only other parts changed) is drawn
  // already and costs no work. null draws the next state whatever it says:
  // after anything outside the render wrote to the pane or changed what it shows.
  let drawnFrom = null;

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const textOf = (value) => (typeof value === 'string' ? value : '');
  const setText = (node, text) => {
    if (node.textContent !== text) node.textContent = text;
  };
  const setProperty = (node, name, value) => {
    if (node[name] !== value) node[name] = value;
  };
  const errorText = (reason) => (reason instanceof Error ? reason.message : String(reason));

  const clockText = (elapsed) => {
    const seconds = typeof elapsed === 'number' && Number.isFinite(elapsed) && elapsed > 0 ? Math.floor(elapsed) : 0;
    return `${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
  };

  const stateLabel = (state) => (Number.isInteger(state) && state >= 0 && state < stateLabels.length ? stateLabels[state] : 'USB');

  // Outside the page frame's one-action lock: the answer is drawn here only,
  // the rest of the page follows with the next poll.
  const send = (path, body = {}) => {
    let answer;
    try {
      answer = Promise.resolve(window.__VELTAR__.invoke('api', { path, body }));
    } catch (reason) {
      answer = Promise.reject(reason);
    }
    answer.then(
      (state) => {
        // The answer is drawn in full: a choice in the page may differ from it.
        drawnFrom = null;
        window.renderUsb(state);
      },
      (reason) => {
        drawnFrom = null;
        setText(page.usbError, errorText(reason));
      },
    );
  };

  const statusText = (u) => {
    if (u.searching === true) return 'X32 zoeken…';
    if (u.connected !== true) return 'X32 niet verbonden';
    if (u.mounted !== true) return 'Geen USB-stick';
    let text = u.reference_playing === true ? 'REFERENTIETOON' : stateLabel(u.state);
    const name = textOf(u.title) || textOf(u.file);
    if (name !== '') text += ` · ${name}`;
    const remaining = typeof u.remaining === 'number' ? u.remaining : 0;
    if ([1, 2, 5, 6].includes(u.state) && remaining > 0) text += ` · ${Math.floor(remaining / 60)} min resterend in bestand`;
    return text;
  };

  const mixerInfo = (u) => {
    if (u.connected === true) {
      const mixer = isObject(u.mixer) ? u.mixer : {};
      return [textOf(u.mixer_role), textOf(mixer.label) || textOf(u.host)].filter((part) => part !== '').join(' · ');
    }
    if (u.choice_required === true) {
      return 'Kies de juiste mixer hieronder. Alleen de naam of het model is niet genoeg om de mixer te herkennen.';
    }
    if (u.reconnecting === true) return 'De bekende mixer wordt opnieuw gezocht. Opname en luisteren worden niet hervat.';
    return '';
  };

  // A notice about a recording or a playback stays only while that is what
  // the stick does; a leftover one would tell the band something untrue.
  const noticeText = (u) => {
    const notice = textOf(u.notice);
    const connectedOwned = u.connected === true && u.owned === true;
    if (notice.startsWith(recordingNotice)) {
      return connectedOwned && u.listening !== true && [3, 4].includes(u.state) ? notice : '';
    }
    if (notice.startsWith(listeningNotice)) {
      return connectedOwned && u.listening === true && [1, 2, 5, 6].includes(u.state) ? notice : '';
    }
    return notice;
  };

  const errorLines = (u) => {
    const first = textOf(u.error);
    const second = textOf(u.status_error);
    return [first, second === first ? '' : second].filter((line) => line !== '').join('\n');
  };

  const optionText = (entry) => {
    const name = textOf(entry.name);
    const title = textOf(entry.title);
    return title === name ? name : `${title} · ${name}`;
  };

  const renderFiles = (files) => {
    const text = JSON.stringify(files);
    if (text === filesShown) return;
    filesShown = text;
    page.usbFile.replaceChildren(
      ...files.map((entry) => {
        const option = document.createElement('option');
        option.value = String(entry.index);
        option.dataset.name = textOf(entry.name);
        option.textContent = optionText(entry);
        return option;
      }),
    );
  };

  const renderDevices = (u, disabled) => {
    const devices = Array.isArray(u.devices) ? u.devices.filter((host) => typeof host === 'string') : [];
    const details = Array.isArray(u.device_details) ? u.device_details.filter(isObject) : [];
    const labels = devices.map((host) => {
      const detail = details.find((entry) => entry.host === host);
      return [host, (detail && textOf(detail.label)) || host];
    });
    const key = JSON.stringify(labels);
    // Rebuilt only when the list changes, so a poll never swaps a button mid-tap.
    if (key !== devicesShown) {
      devicesShown = key;
      page.usbDevices.replaceChildren(
        ...labels.map(([host, label]) => {
          const button = document.createElement('button');
          button.type = 'button';
          button.textContent = label;
          button.addEventListener('click', () => {
            roleEditing = false;
            send('usb_connect', { host, mixer_role: page.usbRole.value });
          });
          return button;
        }),
      );
    }
    page.usbDevices.querySelectorAll('button').forEach((button) => setProperty(button, 'disabled', disabled));
  };

  // Why the record target cannot be changed now, as the step that frees it.
  // A busy moment passes by itself and gets no text.
  const lockReason = (state, u) => {
    if (state.enabled === true) return 'Zet eerst het volgen uit';
    if (u.recovery === true) return 'Kies eerst Herstel USB-instellingen';
    if (u.owned === true) return 'Kies eerst STOP USB';
    return '';
  };

  // Whether the take panel shows the stick: always with the stick alone as
  // the target, and with both targets while the stick has a session (USB
  // OPNEMEN, listening) and REAPER waits calmly for a take. Whatever REAPER
  // has to say (a command unconfirmed, the connection lost, another tab)
  // keeps the panel.
  const usbTakesPanel = (state) => {
    const u = isObject(state) && isObject(state.usb) ? state.usb : {};
    if (u.mode === 'usb') return true;
    if (u.mode !== 'both' || u.owned !== true || u.connected !== true) return false;
    const remote = isObject(state.remote) ? state.remote : {};
    const calm = state.busy !== true && state.uncertain !== true && state.starting_reaper !== true;
    return calm && state.connected === true && remote.state === 'ready' && remote.project_selected !== false;
  };
  // Read by the page frame, which leaves these parts of the panel alone then.
  window.VeltarUsbTakesPanel = usbTakesPanel;

  // USB-only mode: the recorder panel shows the stick instead of REAPER. Its
  // gear opens the Mac's settings, which have no use then. While the stick
  // alone has a session with both targets, the evening's buttons make room
  // for the stick's line and its stop button too.
  const renderTakeOver = (state, u) => {
    const usbOnly = u.mode === 'usb';
    const usbPanel = usbTakesPanel(state);
    setProperty(page.config, 'hidden', usbOnly);
    setProperty(page.settings, 'hidden', usbOnly);
    setProperty(page.prepare, 'hidden', usbPanel);
    setProperty(page.close, 'hidden', usbPanel);
    const busy = u.busy === true;
    const connected = u.connected === true;
    if (usbOnly) {
      setProperty(page.startReaper, 'hidden', true);
      setText(page.notice, '');
      setProperty(page.stop, 'disabled', busy || !connected || u.owned !== true);
    }
    if (!usbPanel) return;
    let label;
    if (u.searching === true) label = 'X32 ZOEKEN…';
    else if (busy) label = 'USB BEVESTIGING AFWACHTEN';
    else if (!connected) label = 'X32 NIET VERBONDEN';
    else if (u.recovery === true) label = 'USB-HERSTEL NODIG';
    else if (u.mounted !== true) label = 'GEEN USB-STICK';
    else label = stateLabel(u.state);
    setText(page.state, label);
    if (u.owned === true && textOf(u.title) !== '') setText(page.title, u.title);
    // With both targets the details stay REAPER's: its evening goes on.
    if (usbOnly) {
      setText(
        page.details,
        u.reference_playing === true
          ? 'Referentietoon · Aux 7/8 · luisterniveaus ongewijzigd'
          : 'Main L/R · USB-stereo · terugluisteren via Aux 7/8',
      );
    }
    setText(page.elapsed, clockText(u.elapsed));
  };

  const renderLook = (remote, state, u) => {
    const usbRecords = u.connected === true && u.state === 4;
    let recording;
    if (u.mode === 'usb') recording = usbRecords;
    else if (u.mode === 'both') recording = usbRecords || (state.connected === true && remote.state === 'recording');
    else return;
    if (document.body.classList.contains('recording') !== recording) document.body.classList.toggle('recording', recording);
  };

  window.renderUsb = (state) => {
    if (!isObject(state)) return;
    if (state === lastState && drawnFrom !== null) return;
    const has = isObject(state.usb);
    const u = has ? state.usb : {};
    lastState = state;
    last = u;
    const remote = isObject(state.remote) ? state.remote : {};
    const from = JSON.stringify([
      state.usb, state.enabled, state.connected, state.busy, state.uncertain, state.starting_reaper,
      remote.state, remote.project_selected,
    ]);
    if (from === drawnFrom) return;
    drawnFrom = from;
    const mode = typeof u.mode === 'string' ? u.mode : 'reaper';
    const busy = u.busy === true;
    const owned = u.owned === true;
    const connected = u.connected === true;
    const mounted = u.mounted === true;
    const active = owned || u.recovery === true;
    const stopped = u.state === 0;
    const files = Array.isArray(u.files) ? u.files.filter(isObject) : [];

    setProperty(page.follow, 'disabled', busy || u.recovery === true);
    setProperty(page.recordMode, 'value', mode);
    const locked = state.enabled === true || busy || active;
    setProperty(page.recordMode, 'disabled', locked);
    setText(page.recordModeWhy, locked ? lockReason(state, u) : '');
    setProperty(page.usbPane, 'hidden', !has);
    setProperty(page.usbRecord, 'hidden', mode === 'reaper');

    setText(page.usbStatus, statusText(u));
    setText(page.usbMixerInfo, mixerInfo(u));
    setProperty(page.usbSpace, 'hidden', !(connected && mounted));
    setText(page.usbError, errorLines(u));
    setText(page.usbNotice, noticeText(u));
    if (!hostEditing) setProperty(page.usbHost, 'value', textOf(u.host));
    if (!roleEditing) setProperty(page.usbRole, 'value', textOf(u.mixer_role));

    const producer = connected && u.producer_confirmation_required === true;
    setProperty(page.usbConfirmProducer, 'hidden', !producer);
    setProperty(page.usbProducerWarning, 'hidden', !producer);
    setProperty(page.usbConfirmProducer, 'disabled', busy);

    const unavailable = busy || !connected || !mounted || u.write_allowed === false;
    const reserved = u.sample_usb_reserved === true;
    setProperty(page.usbRecord, 'disabled', unavailable || active || !stopped || mode === 'reaper' || reserved);
    setProperty(page.usbSampleHint, 'hidden', !reserved);
    setText(page.usbSampleHint, reserved ? textOf(u.record_blocked_reason) || reservedText : '');
    setProperty(page.usbStop, 'disabled', busy || !connected || !owned || u.write_allowed === false);
    setProperty(page.usbLast, 'disabled', unavailable || active || !stopped || !isObject(u.last));
    setProperty(page.usbFiles, 'disabled', unavailable || owned || !stopped);
    setProperty(page.usbRecover, 'hidden', u.recovery !== true);
    setProperty(page.usbRecover, 'disabled', busy || !connected || !stopped || u.write_allowed === false);
    // The page's switch is on, but the USB part stopped following on its own
    // (a failed command or take, a lost console): REAPER still follows. While
    // the console is away or a restore waits, a press cannot help yet: the
    // line names what comes first.
    const usbStopped = state.enabled === true && mode === 'both' && u.following === false;
    const blocked = textOf(u.follow_blocked_reason);
    setProperty(page.usbFollowOff, 'hidden', !usbStopped);
    setText(page.usbFollowOff, blocked === '' ? followOffText : `${followOffText} ${blocked}.`);
    setProperty(page.usbFollowAgain, 'hidden', !usbStopped);
    setProperty(page.usbFollowAgain, 'disabled', busy || blocked !== '');
    setProperty(page.usbFind, 'disabled', busy || owned);
    setProperty(page.usbConnect, 'disabled', busy || (owned && connected));
    setProperty(page.usbHost, 'readOnly', owned);

    renderFiles(files);
    setProperty(page.usbLibrary, 'hidden', files.length === 0);
    setProperty(page.usbPlay, 'disabled', unavailable || active || !stopped || files.length === 0);

    renderDevices(u, busy || owned);
    renderTakeOver(state, u);
    renderLook(remote, state, u);
  };

  page.recordMode.addEventListener('change', () => send('usb_mode', { mode: page.recordMode.value }));
  page.usbHost.addEventListener('focus', () => {
    hostEditing = true;
    drawnFrom = null;
  });
  page.usbRole.addEventListener('focus', () => {
    roleEditing = true;
    drawnFrom = null;
  });
  page.usbConnect.addEventListener('click', () => {
    hostEditing = false;
    roleEditing = false;
    drawnFrom = null;
    send('usb_connect', { host: page.usbHost.value.trim(), mixer_role: page.usbRole.value });
  });
  page.usbFind.addEventListener('click', () => send('usb_find'));
  page.usbConfirmProducer.addEventListener('click', () =>
    send('usb_confirm_producer', { confirm: true, context: last.producer_context }),
  );
  page.usbRecord.addEventListener('click', () => {
    const song = isObject(lastState.song) ? lastState.song : {};
    send('usb_record', { title: textOf(song.title) || 'USB-opname' });
  });
  page.usbStop.addEventListener('click', () => send('usb_stop'));
  page.usbLast.addEventListener('click', () => send('usb_last'));
  page.usbFiles.addEventListener('click', () => send('usb_files'));
  page.usbRecover.addEventListener('click', () => send('usb_recover'));
  // Switching on while on already re-arms the USB part alone; REAPER's following stays as it is.
  page.usbFollowAgain.addEventListener('click', () => send('enable', { enabled: true }));
  page.usbPlay.addEventListener('click', () => {
    const option = page.usbFile.selectedOptions[0];
    if (option === undefined) return;
    send('usb_play', { index: Number(option.value), name: option.dataset.name });
  });
})();
