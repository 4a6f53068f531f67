// The recorder panel: polls the recorder's state every 300 ms, shows it, and
// sends the user's actions, one at a time. Every text from outside (REAPER,
// song titles, Mac names and addresses) goes into the page as text only.
(() => {
  'use strict';

  const pollMilliseconds = 300;
  // An action's refusal stays in the error line this long, or until the next
  // action, so that the polls that follow do not wipe it before it is read.
  const refusalMilliseconds = 6000;
  const element = (id) => document.getElementById(id);
  const page = {
    follow: element('follow'),
    followHelp: element('followHelp'),
    state: element('state'),
    title: element('title'),
    elapsed: element('elapsed'),
    details: element('details'),
    error: element('error'),
    notice: element('notice'),
    startReaper: element('startReaper'),
    prepare: element('prepare'),
    stop: element('stop'),
    close: element('close'),
    settings: element('settings'),
    config: element('config'),
    findMac: element('findMac'),
    macIdentity: element('macIdentity'),
    macCandidates: element('macCandidates'),
    host: element('host'),
    saveHost: element('saveHost'),
    confirm: element('confirm'),
    cancelClose: element('cancelClose'),
    confirmClose: element('confirmClose'),
  };

  let busy = false;
  let hostEditing = false;
  let last = null;
  // { text, until } on the page's monotonic clock, or null.
  let refusal = null;
  // The error lines of the last state shown, or the last poll's failure.
  let stateErrors = [];
  const connection = new window.VeltarRecorderConnection();

  // Polls may overlap. Requests are numbered as they go out, and an answer
  // older than the one already shown is dropped, so a slow poll can never put
  // back a state that a later answer has replaced.
  let requestsSent = 0;
  let answerShown = 0;

  // The candidates list is rebuilt only when it changes, so a poll cannot
  // replace a button between the press and the release of a tap.
  let candidatesShown = null;

  // The state answer last drawn, as text. A poll that brings the same text
  // draws nothing, so the view has nothing to lay out or paint at rest. null
  // draws the next answer whatever it says: after a failed poll, and after an
  // action, whose busy flag the drawn buttons still show.
  let answerDrawn = null;
  let valueDrawn = null;
  // The page's time at which the drawn connection turns stale by the clock
  // alone, when its grace runs out; a refusal's time is the other such change.
  let graceEndsAt = Infinity;
  // Set while a drawn state asks for following to be switched off.
  let followingToSwitchOff = false;
  // The state label this script drew last, or null while the USB part draws it.
  let labelDrawn = null;

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const textOf = (value) => (typeof value === 'string' ? value : '');
  // The document is written only where a value changed: writing the same
  // text or attribute again still makes the view lay out and paint.
  const setText = (node, text) => {
    if (node.textContent !== text) node.textContent = text;
  };
  // The details line breaks only between its parts: a number stays with its
  // unit ("48 kHz", "123,5 GB vrij"). The text stays exactly the same.
  const setParts = (node, text) => {
    if (node.textContent === text) return;
    const nodes = [];
    text.split(' · ').forEach((part, index) => {
      if (index > 0) nodes.push(' · ');
      const span = document.createElement('span');
      span.className = 'part';
      span.textContent = part;
      nodes.push(span);
    });
    node.replaceChildren(...nodes);
  };
  const setProperty = (node, name, value) => {
    if (node[name] !== value) node[name] = value;
  };
  const errorText = (reason) => {
    if (typeof reason === 'string') return reason;
    if (reason instanceof Error) return reason.message;
    return String(reason);
  };

  const call = (path, body) =>
    new Promise((resolve) => {
      resolve(window.__VELTAR__.invoke('api', { path, body: body === undefined ? {} : body }));
    });

  const request = (path, body) => {
    requestsSent += 1;
    const number = requestsSent;
    return call(path, body).then(
      (value) => ({ number, ok: true, value }),
      (reason) => ({ number, ok: false, error: errorText(reason) }),
    );
  };

  // The refusal's expiry is checked here, on the redraws that the polls make
  // anyway; the line is written only when its text changes.
  const renderErrors = () => {
    if (refusal !== null && performance.now() >= refusal.until) refusal = null;
    const lines = refusal === null ? stateErrors : [refusal.text, ...stateErrors];
    const text = lines.filter((line, index) => lines.indexOf(line) === index).join('\n');
    setText(page.error, text);
  };

  const switchFollowingOff = () => {
    call('enable', { enabled: false }).catch(() => {});
  };

  const show = (answer) => {
    if (answer.number < answerShown) return;
    answerShown = answer.number;
    if (!answer.ok) {
      answerDrawn = null;
      stateErrors = [answer.error];
      renderErrors();
      return;
    }
    const now = performance.now();
    const stale = now >= graceEndsAt || (refusal !== null && now >= refusal.until);
    // The bridge hands an unchanged answer over as the very same object.
    const same = answerDrawn !== null && answer.value === valueDrawn;
    const text = same ? answerDrawn : JSON.stringify(answer.value);
    if (text === answerDrawn && !stale) {
      // The USB pane may have drawn one of its own commands' answers since;
      // it follows the poll again (at once a no-op when it did not).
      if (typeof window.renderUsb === 'function') window.renderUsb(valueDrawn);
      // That answer may have given the take panel to the stick, which this
      // state gives back: it is drawn again.
      if (labelDrawn === null || page.state.textContent === labelDrawn) {
        if (followingToSwitchOff) switchFollowingOff();
        return;
      }
    }
    answerDrawn = text;
    valueDrawn = answer.value;
    render(answer.value);
  };

  // accepted runs before the answer's state is drawn, and only if the
  // recorder took the action. An action pressed while another runs is dropped.
  const action = (path, body, accepted = () => {}) => {
    if (busy) return;
    busy = true;
    refusal = null;
    renderErrors();
    request(path, body)
      .then((answer) => {
        if (answer.ok) {
          accepted();
          answerDrawn = null;
          show(answer);
        } else {
          refusal = { text: answer.error, until: performance.now() + refusalMilliseconds };
          renderErrors();
        }
      })
      .finally(() => {
        busy = false;
        answerDrawn = null;
      });
  };

  const poll = () => {
    request('state').then(show);
  };

  const stateLabel = (state, remote, failed) => {
    if (state.busy === true) return 'BEVESTIGING AFWACHTEN';
    if (state.uncertain === true) return 'OPDRACHT ONBEVESTIGD';
    if (state.starting_reaper === true) return 'REAPER WORDT GESTART';
    if (state.reaper_closed === true) return 'AVOND BEWAARD · REAPER AFGESLOTEN';
    if (state.connected !== true) return failed ? 'VERBINDING WEG' : 'VERBINDEN';
    if (remote.state === 'ready' && remote.project_selected === false) return 'AVOND IN ANDER TABBLAD';
    switch (remote.state) {
      case 'idle':
        return 'NIET KLAARGEZET';
      case 'ready':
        return 'KLAAR';
      case 'recording':
        return 'REC';
      case 'backing_up':
        return 'AVOND WORDT BEWAARD';
      case 'closed':
        return 'AVOND BEWAARD';
      case 'backup_failed':
        return 'BEWAREN ONVOLLEDIG';
      default:
        return 'VERBINDEN';
    }
  };

  const titleOf = (state, remote, recording) => {
    if (recording) return textOf(remote.song);
    const song = isObject(state.song) ? state.song : {};
    return textOf(song.title) || textOf(remote.song) || 'Nog geen nummer';
  };

  // 425 s gives "07:05"; 6000 s gives "100:00".
  const clockText = (elapsed) => {
    const seconds = typeof elapsed === 'number' && Number.isFinite(elapsed) && elapsed > 0 ? Math.floor(elapsed) : 0;
    const minutes = String(Math.floor(seconds / 60)).padStart(2, '0');
    return `${minutes}:${String(seconds % 60).padStart(2, '0')}`;
  };

  const detailsOf = (state, remote, failed) => {
    if (state.connected === true) {
      let line = '';
      const take = remote.take;
      if (take !== undefined && take !== null && take !== 0 && take !== '' && take !== false) line += `Take ${String(take)} · `;
      if (typeof remote.free_gb === 'number' && Number.isFinite(remote.free_gb)) {
        // A Dutch decimal comma, as in "44,1 kHz" on the same line.
        line += `${remote.free_gb.toFixed(1).replace('.', ',')} GB vrij · `;
      }
      if (remote.device_ok === true) {
        line += 'X-USB';
        if (remote.sample_rate === 44100) line += ' · 44,1 kHz';
        else if (remote.sample_rate === 48000) line += ' · 48 kHz';
      } else {
        line += 'X-USB nog niet klaar';
      }
      return line;
    }
    if (state.reaper_closed === true) return 'Avond bewaard · start Reaper voor een nieuwe avond';
    if (state.starting_reaper === true) return 'Wachten tot Reaper en Recorder klaar zijn';
    if (failed) return 'Geen actuele gegevens van Reaper';
    return 'Verbinding met Reaper controleren…';
  };

  const errorLines = (state, remote, failed) => {
    const texts = [textOf(state.local_error)];
    if (failed) texts.push(textOf(state.network_error));
    texts.push(textOf(state.error));
    if (state.connected === true) texts.push(textOf(remote.last_error));
    return texts.filter((text, index) => text !== '' && texts.indexOf(text) === index);
  };

  const noticeLines = (state, remote, failed) => {
    const lines = [];
    const startNotice = textOf(state.start_notice);
    const startShown = state.starting_reaper === true || failed || state.reaper_closed === true;
    if (startShown && !startNotice.startsWith('Reaper is verbonden.')) lines.push(startNotice);
    if (state.connected === true) {
      lines.push(textOf(remote.focus_notice), textOf(remote.project_notice));
      if (remote.project_available === true && remote.project_selected === false) {
        lines.push('Selecteer de klaargezette Recorder-avond in Reaper.');
      }
      lines.push(textOf(remote.storage_warning), textOf(remote.backup_warning));
      const backup = textOf(remote.backup);
      if (backup !== '') lines.push(`Backup: ${backup}`);
    }
    return lines.filter((line) => line !== '');
  };

  const renderCandidates = (launcher, disabled) => {
    const candidates = Array.isArray(launcher.candidates) ? launcher.candidates.filter(isObject) : [];
    const key = JSON.stringify(candidates.map((candidate) => [candidate.name, candidate.host]));
    if (key !== candidatesShown) {
      candidatesShown = key;
      page.macCandidates.replaceChildren(
        ...candidates.map((candidate) => {
          const button = document.createElement('button');
          button.type = 'button';
          button.textContent = `${textOf(candidate.name) || 'Opname-Mac'} · ${textOf(candidate.host)}`;
          button.addEventListener('click', () => action('launcher_select', { host: candidate.host }));
          return button;
        }),
      );
    }
    page.macCandidates.querySelectorAll('button').forEach((button) => setProperty(button, 'disabled', disabled));
  };

  const renderMac = (state) => {
    const launcher = isObject(state.launcher) ? state.launcher : {};
    const searching = launcher.searching === true;
    const disabled = busy || state.busy === true || searching;
    setProperty(page.findMac, 'disabled', disabled);
    if (searching) {
      setText(page.macIdentity, 'Opname-Mac zoeken…');
    } else if (launcher.verified === true) {
      const name = textOf(launcher.name) || 'opname-Mac';
      const host = textOf(launcher.host) || textOf(state.host);
      setText(page.macIdentity, `Bekende Mac: ${name} · ${host}`);
    } else {
      setText(page.macIdentity, textOf(launcher.error) || 'Gebruik het bewaarde Mac-adres of zoek de bekende opname-Mac.');
    }
    renderCandidates(launcher, disabled);
  };

  const renderActions = (state, remote, usbOnly) => {
    const held = busy || state.busy === true || remote.state === 'backing_up' || state.connected !== true;
    let prepareOff = held || state.uncertain === true;
    if (!prepareOff) {
      prepareOff =
        typeof remote.can_prepare === 'boolean'
          ? remote.can_prepare === false
          : remote.state === 'recording' || remote.state === 'ready';
    }
    setProperty(page.prepare, 'disabled', prepareOff);
    const evening = held || remote.project_available === false || remote.state === 'closed';
    if (!usbOnly) setProperty(page.stop, 'disabled', evening);
    setProperty(page.close, 'disabled', evening);
  };

  const render = (state) => {
    if (!isObject(state)) return;
    last = state;
    const remote = isObject(state.remote) ? state.remote : {};
    const { failed, failsAt } = connection.update(state, performance.now());
    graceEndsAt = failsAt;
    const connected = state.connected === true;
    const starting = state.starting_reaper === true;
    const recording = connected && remote.state === 'recording';
    // In USB-only mode the USB part owns the take panel, the notice and the
    // pause/stop button; with a USB target it also owns the recording look,
    // and with both targets the take panel while the stick alone has a
    // session. Left alone here, they are written once per state, not twice.
    const usb = isObject(state.usb) ? state.usb : null;
    const usbOnly = usb !== null && usb.mode === 'usb';
    const usbPanel = typeof window.VeltarUsbTakesPanel === 'function' && window.VeltarUsbTakesPanel(state);
    const usbLook = usb !== null && (usb.mode === 'usb' || usb.mode === 'both');

    setProperty(page.follow, 'checked', state.enabled === true);

    if (!usbOnly) setProperty(page.startReaper, 'hidden', connected && !starting);
    setProperty(page.startReaper, 'disabled', busy || state.busy === true || starting);
    setText(page.startReaper, starting ? 'REAPER WORDT GESTART…' : 'REAPER STARTEN OP MAC');

    if (!usbLook && document.body.classList.contains('recording') !== recording) {
      document.body.classList.toggle('recording', recording);
    }
    labelDrawn = usbPanel ? null : stateLabel(state, remote, failed);
    if (!usbPanel) {
      setText(page.state, labelDrawn);
      setText(page.elapsed, clockText(remote.elapsed));
    }
    if (!usbOnly) setParts(page.details, detailsOf(state, remote, failed));
    if (!usbPanel || usb.owned !== true || textOf(usb.title) === '') setText(page.title, titleOf(state, remote, recording));
    setText(
      page.followHelp,
      state.enabled === true
        ? 'Aan · alleen een nieuwe nummerkeuze start een take. Inschakelen of opnieuw verbinden herhaalt geen nummer.'
        : 'Uit · nieuwe nummerkeuzes starten geen opname. Een lopende take stop je met Pauze / stop.',
    );
    stateErrors = usbOnly ? [textOf(state.local_error)].filter((text) => text !== '') : errorLines(state, remote, failed);
    renderErrors();
    if (!usbOnly) setText(page.notice, noticeLines(state, remote, failed).join('\n'));
    if (!hostEditing) setProperty(page.host, 'value', textOf(state.host));
    renderMac(state);
    renderActions(state, remote, usbOnly);

    // REAPER lost its audio device: following would start takes that record
    // nothing, so it is switched off. Sent beside the one-action lock; its
    // answer comes back with the next poll, and while the state still asks
    // for it, every poll sends it again.
    followingToSwitchOff =
      remote.audio_fault === true && state.enabled === true && (!isObject(state.usb) || state.usb.mode === 'reaper');
    if (followingToSwitchOff) switchFollowingOff();

    if (typeof window.renderUsb === 'function') window.renderUsb(state);
  };

  // Read by the update panel: true while a download could disturb work in progress.
  window.VeltarUpdateBusy = () => {
    if (busy) return true;
    if (!isObject(last)) return false;
    const remote = isObject(last.remote) ? last.remote : {};
    const usb = isObject(last.usb) ? last.usb : {};
    return (
      last.busy === true ||
      last.starting_reaper === true ||
      remote.state === 'recording' ||
      remote.state === 'backing_up' ||
      usb.busy === true ||
      usb.owned === true ||
      usb.sample_link_active === true
    );
  };

  page.follow.addEventListener('change', () => action('enable', { enabled: page.follow.checked }));
  page.startReaper.addEventListener('click', () => action('start_reaper'));
  page.prepare.addEventListener('click', () => action('prepare_night'));
  page.stop.addEventListener('click', () => action('song_stop'));
  page.close.addEventListener('click', () => page.confirm.showModal());
  page.cancelClose.addEventListener('click', () => page.confirm.close());
  page.confirmClose.addEventListener('click', () => {
    page.confirm.close();
    action('close_night');
  });
  page.settings.addEventListener('click', () => {
    page.config.open = !page.config.open;
    if (page.config.open) page.config.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
  });
  page.host.addEventListener('focus', () => {
    hostEditing = true;
  });
  // The field stays as typed until the recorder has taken the address: a
  // refused or dropped save leaves it for the user to correct.
  page.saveHost.addEventListener('click', () => {
    action('host', { host: page.host.value }, () => {
      hostEditing = false;
    });
  });
  page.findMac.addEventListener('click', () => action('launcher_find'));

  poll();
  setInterval(() => {
    if (!busy) poll();
  }, pollMilliseconds);
})();
