// The update panel among the settings and the update banner under the page
// header. The page checks the feed in the background without forcing, so the
// program's cache decides when the site is asked; a download only starts after
// the user confirmed it. Every text from outside goes in as text, and the DOM
// is written only where a value changed.
(() => {
  'use strict';

  const bridge = window.__VELTAR__;
  if (!bridge || typeof bridge.invoke !== 'function') return;

  // Replaced with the download site's host name when the page is compiled in.
  const downloadHost = '@VELTAR_DOWNLOAD_HOST@';
  const minute = 60 * 1000;
  const firstCheckDelay = 8 * 1000;
  const checkEvery = 30 * minute;
  const throttleAfterError = 10 * minute;
  const throttle = 6 * 60 * minute;

  const statusTexts = {
    checking: 'Controleren op updates…',
    current: 'Je hebt de nieuwste versie.',
    downloading: 'Update downloaden…',
    verifying: 'Updatebestand controleren…',
    permission: 'Android vraagt toestemming voor installatie.',
    installing: 'Bevestig de installatie in Android.',
    downloaded: 'Update gedownload.',
  };
  const workingStatuses = ['checking', 'downloading', 'verifying', 'permission', 'installing'];
  const transferStatuses = ['downloading', 'verifying', 'permission', 'installing'];
  const copiedMembers = ['app', 'platform', 'current', 'status', 'message', 'release', 'fallback'];

  const state = { status: 'idle', message: '' };
  let busy = false;
  let closed = false;
  let dismissed = '';
  let lastCheck = null; // never checked yet
  let downloaded = null;
  let view = null;

  const invoke = (command, args) => new Promise((resolve) => resolve(bridge.invoke(command, args)));
  const text = (value) => (value === undefined || value === null ? '' : String(value));
  const errorText = (reason) => (reason instanceof Error ? reason.message : text(reason));

  // A release file on the download site, by a plain file name; anything else
  // is never offered, whatever the feed said.
  const safeUrl = (url) => {
    const prefix = `https://${downloadHost}/downloads/`;
    if (typeof url !== 'string' || !url.startsWith(prefix) || url.includes('..')) return false;
    return /^[A-Za-z0-9_][A-Za-z0-9_.-]*\.(apk|exe|zip)$/.test(url.slice(prefix.length));
  };
  const offered = () => {
    const release = state.release;
    return release && typeof release === 'object' && safeUrl(release.url) ? release : null;
  };
  const megabytes = (release) => (Number(release.size) / 1048576).toFixed(1);

  const copyAnswer = (answer) => {
    if (!answer || typeof answer !== 'object') return;
    for (const key of copiedMembers) if (key in answer) state[key] = answer[key];
  };

  const statusText = (item) => {
    if (state.status !== 'available') return statusTexts[state.status] || '';
    // A release the page refuses still names its version, so the line never reads "Nieuwe versie  beschikbaar.".
    const version = item ? text(item.version) : text(state.release && state.release.version);
    return ['Nieuwe versie', version, 'beschikbaar.'].filter((part) => part !== '').join(' ');
  };

  const setText = (node, value) => {
    if (node.textContent !== value) node.textContent = value;
  };
  const setProperty = (node, name, value) => {
    if (node[name] !== value) node[name] = value;
  };

  const render = () => {
    if (closed || !view) return;
    const item = offered();
    const version = item ? text(item.version) : '';
    const status = state.status;
    const working = busy || workingStatuses.includes(status);
    const available = item !== null && status !== 'current' && status !== 'downloaded';
    let line = text(state.message) || statusText(item);
    if (status === 'available' && item) line += ` ${megabytes(item)} MB.`;
    const current = text(state.current) || 'onbekend';

    setText(view.detail, `Versie ${current}${line ? ` · ${line}` : ''}`);
    setText(view.bannerLabel, line || `Nieuwe versie ${version} beschikbaar.`);
    setProperty(view.banner, 'hidden', !(available && (dismissed !== version || working)));
    setProperty(view.bannerAction, 'disabled', working);
    setText(view.panelAction, downloaded ? 'MAP OPENEN' : 'UPDATE OPHALEN');
    setProperty(view.panelAction, 'disabled', working);
    setProperty(view.panelAction, 'hidden', !(available || downloaded));
    setProperty(view.check, 'disabled', working);
    setProperty(view.later, 'hidden', transferStatuses.includes(status));
    setProperty(view.open, 'disabled', working);
  };

  const error = (reason) => {
    state.status = 'error';
    state.message = errorText(reason) || 'Update niet beschikbaar';
    busy = false;
    render();
  };

  const checkNow = async (force) => {
    if (closed || busy || document.visibilityState === 'hidden') return;
    const now = Date.now();
    const wait = state.status === 'error' ? throttleAfterError : throttle;
    if (!force && lastCheck !== null && now - lastCheck < wait) return;
    lastCheck = now;
    busy = true;
    state.status = 'checking';
    state.message = '';
    render();
    try {
      copyAnswer(await invoke('app_update_check', { force }));
      const item = offered();
      if (downloaded && (!item || text(item.version) !== text(downloaded.version))) downloaded = null;
    } catch (reason) {
      error(reason);
    }
    busy = false;
    render();
  };

  const question = (item) =>
    `Update ${text(item.version)} (${megabytes(item)} MB) ophalen? De download gebruikt ongeveer evenveel internetdata. ` +
    `Het bestand wordt rechtstreeks van ${downloadHost} via HTTPS opgehaald.` +
    ' De app controleert vóór gebruik of het bestand compleet en ongewijzigd is. Downloaden en bijwerken kan de app sluiten. Doorgaan?';

  const start = async () => {
    if (busy) return;
    await checkNow(true);
    const item = offered();
    if (!item || state.status !== 'available') return;
    if (!window.confirm(question(item))) return;
    busy = true;
    state.status = 'downloading';
    state.message = 'Update downloaden…';
    render();
    try {
      const answer = await invoke('app_update_download', { confirmedRelease: item, confirmed: true });
      downloaded = answer && typeof answer === 'object' ? answer : {};
      state.status = 'downloaded';
      state.message =
        `Versie ${text(downloaded.version)} is gedownload naar ${text(downloaded.path)}. ` +
        'Kies MAP OPENEN om de map te bekijken; start het bestand zelf.';
    } catch (reason) {
      error(reason);
    }
    busy = false;
    render();
  };

  const openFolder = () => invoke('app_update_open', {}).catch(error);

  const element = (tag, properties = {}, children = []) => {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(properties)) {
      if (name === 'text') node.textContent = value;
      else if (name === 'className' || name === 'id' || name === 'type' || name === 'hidden') node[name] = value;
      else node.setAttribute(name, value);
    }
    for (const child of children) node.append(child);
    return node;
  };
  const button = (label, properties = {}) => element('button', { type: 'button', text: label, ...properties });

  const panelPlace = () => {
    const settings = document.getElementById('settingsPanel');
    return (
      document.getElementById('settingsWorkspace') ||
      (settings && settings.querySelector('.settings-content')) ||
      settings ||
      document.getElementById('config') ||
      document.querySelector('main') ||
      document.body
    );
  };

  const bannerHeader = () =>
    Array.from(document.querySelectorAll('header')).find(
      (header) => header.parentElement === document.body || header.parentElement.tagName === 'MAIN',
    );

  const build = () => {
    const detail = element('p', { role: 'status', className: 'zk-app-updates-detail' });
    const panelAction = button('UPDATE OPHALEN', { hidden: true });
    const check = button('CONTROLEER OP UPDATES');
    const open = button('DOWNLOADMAP OPENEN');
    const panel = element('details', { id: 'appUpdatesPanel', className: 'zk-app-updates settings-section' }, [
      element('summary', { text: 'Appversie en updates' }),
      detail,
      element('p', {
        className: 'zk-app-updates-hint',
        text:
          'Voor Windows haal je een EXE-bestand op, voor Mac een ZIP-bestand. Na je bevestiging bewaart de app het ' +
          'bestand in de map VELTAR Updates. Open die map en start de app zelf; pak op Mac eerst het ZIP-bestand uit. ' +
          'De vorige download blijft 30 dagen beschikbaar. Herstel fouten met een nieuwere update.',
      }),
      panelAction,
      check,
      open,
    ]);
    const bannerLabel = element('span');
    const bannerAction = button('UPDATE OPHALEN');
    const later = button('LATER');
    const banner = element('aside', { className: 'zk-app-update-notice', hidden: true, role: 'status', 'aria-label': 'App-update' }, [
      bannerLabel,
      bannerAction,
      later,
    ]);

    panelPlace().append(panel);
    const settings = document.getElementById('settingsPanel');
    if (settings && window.VeltarMixerSettings && typeof window.VeltarMixerSettings.refresh === 'function') {
      window.VeltarMixerSettings.refresh(settings);
    }
    const header = bannerHeader();
    if (header) header.after(banner);
    else document.body.prepend(banner);

    bannerAction.addEventListener('click', () => start());
    panelAction.addEventListener('click', () => (downloaded ? openFolder() : start()));
    check.addEventListener('click', () => {
      dismissed = '';
      checkNow(true);
    });
    later.addEventListener('click', () => {
      const item = offered();
      dismissed = item ? text(item.version) : '';
      render();
    });
    open.addEventListener('click', () => openFolder());
    return { panel, detail, panelAction, check, open, banner, bannerLabel, bannerAction, later };
  };

  const init = () => {
    view = build();
    invoke('app_update_info', {}).then((answer) => {
      copyAnswer(answer);
      render();
    }, error);
    render();
    setTimeout(() => checkNow(false), firstCheckDelay);
    setInterval(() => checkNow(false), checkEvery);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState !== 'hidden') checkNow(false);
    });
    window.addEventListener('online', () => {
      if (lastCheck === null || Date.now() - lastCheck > throttleAfterError) checkNow(false);
    });
    window.addEventListener('pagehide', () => {
      closed = true;
    });
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
