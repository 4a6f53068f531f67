// The support panel: look at the suite's diagnose report, send it to the
// maker, and answer a band device's request for this device's report with a
// consent card. The song-list app holds the requests; while it is closed the
// polls simply fail, and the page says nothing about that.
(() => {
  'use strict';
  if (window.VeltarSupportPanel) return;
  window.VeltarSupportPanel = true;

  // The maker's site, as the panel names it: the download site's host, set when the program is built.
  const makerSite = '@VELTAR_DOWNLOAD_HOST@';
  const pollInterval = 3000;
  const answerFailedText = 'Verzoek is verlopen of al beantwoord. Er is niets opnieuw verstuurd.';

  const setText = (node, text) => {
    if (node.textContent !== text) node.textContent = text;
  };
  const errorText = (reason) => {
    if (typeof reason === 'string') return reason;
    if (reason instanceof Error) return reason.message;
    return String(reason);
  };
  const element = (tag, { className, text, attributes } = {}) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    Object.entries(attributes || {}).forEach(([name, value]) => node.setAttribute(name, value));
    return node;
  };
  const button = (text) => element('button', { text, attributes: { type: 'button' } });

  // "VELTAR Korbelt: VELTAR Korbelt is niet geïnstalleerd op dit toestel"
  // names the app twice; the part after the colon says it all.
  const reasonOf = (text) => {
    const colon = text.indexOf(': ');
    if (colon <= 0) return text;
    const rest = text.slice(colon + 2);
    return rest.startsWith(`${text.slice(0, colon)} `) ? rest : text;
  };
  const sentence = (text) => (/[.!?…]$/.test(text) ? text : `${text}.`);
  const notSentText = (reason) =>
    `Diagnose niet verstuurd: ${sentence(reasonOf(errorText(reason)))} Met DIAGNOSE BEKIJKEN lees je de diagnose hier.`;

  const supportApi = (input) =>
    new Promise((resolve) => {
      resolve(window.__VELTAR__.invoke('support_api', { input }));
    });

  // The requests of a pending answer; null when the answer cannot be read.
  const requestsOf = (answer) => {
    if (Array.isArray(answer)) return answer;
    if (answer === null || answer === undefined) return null;
    if (typeof answer === 'object' && Object.hasOwn(answer, 'requests')) {
      return Array.isArray(answer.requests) ? answer.requests : null;
    }
    return [];
  };
  const isId = (value) =>
    (typeof value === 'string' && value !== '') || (typeof value === 'number' && Number.isFinite(value));
  const idOf = (request) => {
    if (!request || typeof request !== 'object') return null;
    if (isId(request.request_id)) return request.request_id;
    return isId(request.id) ? request.id : null;
  };
  const isName = (value) => typeof value === 'string' && value !== '';
  const memberOf = (request) => {
    if (isName(request.member)) return request.member;
    return isName(request.requester_member) ? request.requester_member : 'Beheer';
  };

  // Open consent cards by request id (as text).
  const cards = new Map();

  const removeCard = (key) => {
    const card = cards.get(key);
    if (!card) return;
    cards.delete(key);
    card.remove();
  };

  const addCard = (request, id) => {
    const card = element('section', {
      className: 'wirn-card support-consent',
      attributes: { role: 'alertdialog', 'aria-label': 'Diagnoseverzoek' },
    });
    const heading = element('h2', { text: `${memberOf(request)} vraagt de diagnose van dit toestel` });
    const explanation = element('p', {
      text: 'Versies, verbindingen en recente fouten. Geen songteksten, adressen of toegangscodes. Alleen na STUREN gaat dit naar het vragende bandtoestel.',
    });
    const send = button('STUREN');
    const decline = button('NIET NU');
    const actions = element('div', { className: 'support-consent-actions' });
    actions.append(send, decline);
    const status = element('p', { className: 'support-consent-status', attributes: { role: 'status' } });
    card.append(heading, explanation, actions, status);
    const answer = (consent) => {
      send.disabled = true;
      decline.disabled = true;
      supportApi({ op: 'answer', request_id: id, send: consent }).then(
        () => removeCard(String(id)),
        () => setText(status, answerFailedText),
      );
    };
    send.addEventListener('click', () => answer(true));
    decline.addEventListener('click', () => answer(false));
    cards.set(String(id), card);
    document.body.append(card);
  };

  const showRequests = (requests) => {
    const listed = new Set();
    requests.forEach((request) => {
      const id = idOf(request);
      if (id === null) return;
      const key = String(id);
      listed.add(key);
      if (!cards.has(key)) addCard(request, id);
    });
    Array.from(cards.keys()).forEach((key) => {
      if (!listed.has(key)) removeCard(key);
    });
  };

  let polling = false;
  const poll = () => {
    if (polling || document.hidden) return;
    polling = true;
    supportApi({ op: 'pending' })
      .then((answer) => {
        const requests = requestsOf(answer);
        if (requests) showRequests(requests);
      })
      // The song-list app may simply be closed.
      .catch(() => {})
      .finally(() => {
        polling = false;
      });
  };

  const buildPanel = (host) => {
    const panel = element('details', {
      className: 'zk-app-updates settings-section',
      attributes: { id: 'supportPanel' },
    });
    const summary = element('summary', { text: 'Diagnose en hulp' });
    const explanation = element('p', {
      className: 'help',
      text: `Bekijk de verbindingen en versies. DIAGNOSE STUREN bewaart de diagnose op ${makerSite} voor hulp thuis; er worden geen mixerinstellingen gewijzigd.`,
    });
    const status = element('p', { className: 'support-status', attributes: { role: 'status' } });
    const report = element('pre', { className: 'support-report' });
    report.hidden = true;
    const look = button('DIAGNOSE BEKIJKEN');
    const send = button('DIAGNOSE STUREN');
    const actions = element('div', { className: 'support-actions' });
    actions.append(look, send);
    panel.append(summary, explanation, status, report, actions);

    // A failure reads in the page's error colour; any later status does not.
    const showStatus = (text, failed) => {
      setText(status, text);
      if (status.classList.contains('failed') !== failed) status.classList.toggle('failed', failed);
    };
    look.addEventListener('click', () => {
      supportApi({ op: 'diagnose' }).then(
        (value) => {
          setText(report, JSON.stringify(value, null, 2));
          if (report.hidden) report.hidden = false;
        },
        (reason) => showStatus(errorText(reason), true),
      );
    });
    send.addEventListener('click', () => {
      const question = `Diagnose naar ${makerSite} sturen? Alleen versies, verbindingsstatus en gefilterde fouten. Geen songteksten of toegangscodes. Dit gebruikt zo nodig de mobiele Tolm. Korbelt kan hiervoor op de achtergrond starten.`;
      if (!window.confirm(question)) return;
      showStatus('Diagnose versturen…', false);
      supportApi({ op: 'send' }).then(
        () => showStatus('Diagnose opgeslagen voor hulp thuis.', false),
        (reason) => showStatus(notSentText(reason), true),
      );
    });
    host.append(panel);
  };

  const start = () => {
    const host = ['settingsWorkspace', 'config', 'settingsPanel']
      .map((id) => document.getElementById(id))
      .find(Boolean);
    if (!host) return;
    buildPanel(host);
    poll();
    window.setInterval(poll, pollInterval);
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) poll();
    });
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
})();
