// The support panel in "Mac en verbinding" and the consent cards that the
// song-list app's pending requests bring up, against the real application and
// a stand-in song-list app on the companion link.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { artifactPath, callCount, callsSince, pollUntil, runClock, textOf, waitForText } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

// The maker's site is the download host the program was built with.
const makerSite = process.env.VELTAR_DOWNLOAD_HOST || 'veltar.nl';
const failedAnswerText = 'Verzoek is verlopen of al beantwoord. Er is niets opnieuw verstuurd.';

const cardsOf = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('body > .support-consent'), (card) => ({
      heading: card.querySelector('h2').textContent,
      label: card.getAttribute('aria-label'),
      role: card.getAttribute('role'),
      status: card.querySelector('.support-consent-status').textContent,
      disabled: Array.from(card.querySelectorAll('button'), (button) => button.disabled),
    })),
  );
const headings = async (page) => (await cardsOf(page)).map((card) => card.heading);
const pollFor = (page, expected, what) =>
  pollUntil(page, () => headings(page), (seen) => JSON.stringify(seen) === JSON.stringify(expected), { what });

const answersSent = async (server) =>
  (await server.songList.received())
    .map((entry) => entry.support)
    .filter((input) => input && input.op === 'answer');

const pendingPolls = async (server) =>
  (await server.songList.received()).filter((entry) => entry.support && entry.support.op === 'pending').length;

describe('the support panel', () => {
  const fixture = usePage({ serverFor: 'test', pageFor: 'opened by the test' });

  it('sits at the end of "Mac en verbinding", before the update panel, with its texts and buttons', async () => {
    const { page } = await fixture.open({ pausedClock: true });
    const panel = await page.evaluate(() => {
      const section = document.getElementById('supportPanel');
      return {
        parent: section.parentElement.id,
        // The update panel follows it, as the section's last element.
        next: section.nextElementSibling?.id ?? null,
        updatePanelLast: section.parentElement.lastElementChild.id === 'appUpdatesPanel',
        classes: Array.from(section.classList),
        summary: section.querySelector('summary').textContent,
        paragraph: section.querySelector('p').textContent,
        status: section.querySelector('[role="status"]').textContent,
        reportHidden: section.querySelector('pre').hidden,
        buttons: Array.from(section.querySelectorAll('button'), (button) => button.textContent),
      };
    });
    assert.deepEqual(panel, {
      parent: 'config',
      next: 'appUpdatesPanel',
      updatePanelLast: true,
      classes: ['zk-app-updates', 'settings-section'],
      summary: 'Diagnose en hulp',
      paragraph:
        `Bekijk de verbindingen en versies. DIAGNOSE STUREN bewaart de diagnose op ${makerSite} voor hulp thuis; er worden geen mixerinstellingen gewijzigd.`,
      status: '',
      reportHidden: true,
      buttons: ['DIAGNOSE BEKIJKEN', 'DIAGNOSE STUREN'],
    });
  });

  const requestForms = [
    {
      name: 'a list under requests',
      answer: { requests: [{ request_id: 'r1', member: 'Bas' }, { member: 'Geen id' }, { request_id: 'r3' }, { id: 'r2', requester_member: 'Iris' }] },
    },
    {
      name: 'a bare list',
      answer: [{ request_id: 'r1', member: 'Bas' }, { member: 'Geen id' }, { request_id: 'r3' }, { id: 'r2', requester_member: 'Iris' }],
    },
  ];
  for (const { name, answer } of requestForms) {
    it(`shows one card per request with an id, from ${name}`, async () => {
      await fixture.server.songList.pending(answer);
      const { page } = await fixture.open({ pausedClock: true });
      await pollFor(
        page,
        ['Bas vraagt de diagnose van dit toestel', 'Beheer vraagt de diagnose van dit toestel', 'Iris vraagt de diagnose van dit toestel'],
        'three cards',
      );
      const cards = await cardsOf(page);
      assert.deepEqual(
        cards.map(({ label, role, status, disabled }) => ({ label, role, status, disabled })),
        Array(3).fill({ label: 'Diagnoseverzoek', role: 'alertdialog', status: '', disabled: [false, false] }),
      );
      // Each request keeps its one card while it is pending.
      const polled = (await pendingPolls(fixture.server)) + 2;
      await pollUntil(page, () => pendingPolls(fixture.server), (count) => count >= polled, { what: 'two more polls' });
      assert.equal((await cardsOf(page)).length, 3);
      // A request known only by its id is answered with that id; its card, added last, lies on top.
      await page.locator('.support-consent').nth(2).getByRole('button', { name: 'NIET NU' }).click();
      await pollUntil(page, () => answersSent(fixture.server), (sent) => sent.length === 1, { what: 'the answer' });
      assert.deepEqual(await answersSent(fixture.server), [{ op: 'answer', request_id: 'r2', send: false }]);
    });
  }

  it('keeps its cards when a poll fails and removes those no longer listed', async () => {
    const server = fixture.server;
    await server.songList.pending({ requests: [{ request_id: 'r1', member: 'Bas' }, { request_id: 'r2', member: 'Iris' }] });
    const { page } = await fixture.open({ pausedClock: true });
    await pollFor(page, ['Bas vraagt de diagnose van dit toestel', 'Iris vraagt de diagnose van dit toestel'], 'two cards');
    for (const unreadable of [undefined, { requests: 'r1' }, null]) {
      await server.songList.pending(unreadable);
      await runClock(page, 6500);
      assert.equal((await cardsOf(page)).length, 2, JSON.stringify(unreadable));
    }
    await server.songList.pending({ requests: [{ request_id: 'r2', member: 'Iris' }] });
    await pollFor(page, ['Iris vraagt de diagnose van dit toestel'], 'one card left');
    // An answer without requests lists none.
    await server.songList.pending({ note: 'niets' });
    await pollFor(page, [], 'no cards');
  });

  it('removes a card once its answer is taken, and shows the failure line otherwise', async () => {
    const server = fixture.server;
    await server.songList.pending([{ request_id: 'r1', member: 'Bas' }, { request_id: 'r2', member: 'Iris' }]);
    const { page } = await fixture.open({ pausedClock: true });
    await pollFor(page, ['Bas vraagt de diagnose van dit toestel', 'Iris vraagt de diagnose van dit toestel'], 'two cards');
    await page.setViewportSize({ width: 440, height: 760 });
    await page.screenshot({ path: artifactPath('support-card-440x760.png') });
    await page.setViewportSize({ width: 320, height: 600 });
    await page.screenshot({ path: artifactPath('support-card-320x600.png') });

    // The later card lies on top; STUREN sends the report to the asking device.
    await page.locator('.support-consent').nth(1).getByRole('button', { name: 'STUREN' }).click();
    await pollFor(page, ['Bas vraagt de diagnose van dit toestel'], 'the answered card gone');
    await server.songList.answering(false);
    await page.getByRole('button', { name: 'STUREN' }).click();
    await pollUntil(page, () => cardsOf(page), (cards) => cards.length === 1 && cards[0].status === failedAnswerText, {
      what: 'the failure line',
    });
    assert.deepEqual((await cardsOf(page))[0].disabled, [true, true]);
    assert.deepEqual(await answersSent(server), [
      { op: 'answer', request_id: 'r2', send: true },
      { op: 'answer', request_id: 'r1', send: true },
    ]);
    // The card stays until a poll no longer lists its request.
    await server.songList.pending([]);
    await pollFor(page, [], 'the failed card gone');
  });
});

describe('the diagnose buttons', () => {
  const fixture = usePage({ serverFor: 'test', pageFor: 'opened by the test' });
  const secretText = 'wachtwoord=Zomer2024! op 192.168.178.23';

  it('shows the report built here and sends it, with no seeded secret in either', async () => {
    const server = fixture.server;
    const { page } = await fixture.open();
    // The Recorder-script reports an error that holds a password and an address.
    await waitForText(page, '#state', 'NIET KLAARGEZET');
    await server.reaper.acknowledge(0, secretText);
    await page.click('#prepare');
    await waitForText(page, '#error', secretText);

    await page.click('#config > summary');
    await page.click('#supportPanel > summary');
    await page.getByRole('button', { name: 'DIAGNOSE BEKIJKEN' }).click();
    const report = page.locator('#supportPanel pre');
    await report.waitFor({ state: 'visible' });
    const text = await report.textContent();
    const shown = JSON.parse(text);
    assert.equal(text, JSON.stringify(shown, null, 2));
    assert.deepEqual(shown.apps.map((section) => section.app), ['korbelt', 'draumel', 'recorder']);
    assert.ok(text.includes('[weggefilterd]'), text);
    for (const secret of ['Zomer2024!', '192.168.178.23']) assert.ok(!text.includes(secret), secret);
    assert.equal(await textOf(page, '#supportPanel [role="status"]'), '');

    for (const [width, height] of [[440, 760], [320, 600]]) {
      await page.setViewportSize({ width, height });
      await page.locator('#supportPanel').scrollIntoViewIfNeeded();
      await page.screenshot({ path: artifactPath(`support-panel-${width}x${height}.png`) });
    }

    // Cancelled: nothing is sent (the question is asked before anything goes out).
    const mark = await callCount(page);
    page.once('dialog', (dialog) => dialog.dismiss());
    await page.getByRole('button', { name: 'DIAGNOSE STUREN' }).click();
    const sentOnCancel = (await callsSince(page, mark)).filter((call) => call.args?.input?.op === 'send');
    assert.deepEqual(sentOnCancel, []);
    assert.equal(await textOf(page, '#supportPanel [role="status"]'), '');
    page.once('dialog', (dialog) => {
      assert.ok(dialog.message().startsWith(`Diagnose naar ${makerSite} sturen?`), dialog.message());
      dialog.accept();
    });
    await page.getByRole('button', { name: 'DIAGNOSE STUREN' }).click();
    await waitForText(page, '#supportPanel [role="status"]', 'Diagnose opgeslagen voor hulp thuis.');
    const uploads = (await server.songList.received()).filter((entry) => entry.upload);
    assert.equal(uploads.length, 1);
    const uploaded = JSON.stringify(uploads[0].upload);
    for (const secret of ['Zomer2024!', '192.168.178.23']) assert.ok(!uploaded.includes(secret), secret);
  });

  it('says once, in the error colour, that a failed send sent nothing, until a send succeeds', async () => {
    const status = '#supportPanel [role="status"]';
    const { page, bridge } = await fixture.open();
    await page.click('#config > summary');
    await page.click('#supportPanel > summary');
    const colours = () =>
      page.evaluate((selector) => ({
        status: getComputedStyle(document.querySelector(selector)).color,
        error: getComputedStyle(document.querySelector('#error')).color,
      }), status);
    const send = async () => {
      page.once('dialog', (dialog) => dialog.accept());
      await page.getByRole('button', { name: 'DIAGNOSE STUREN' }).click();
    };
    const isSend = (command, args) => command === 'support_api' && args.input.op === 'send';
    const failures = [
      // The song-list app refuses the upload.
      { refusal: null, shows: 'Diagnose niet verstuurd: Upload geweigerd. Met DIAGNOSE BEKIJKEN lees je de diagnose hier.' },
      // Not installed: the start's text names the app before its own message does.
      {
        refusal: 'VELTAR Korbelt: VELTAR Korbelt is niet geïnstalleerd op dit toestel',
        shows: 'Diagnose niet verstuurd: VELTAR Korbelt is niet geïnstalleerd op dit toestel. Met DIAGNOSE BEKIJKEN lees je de diagnose hier.',
      },
    ];
    for (const failure of failures) {
      await fixture.server.songList.answering(failure.refusal !== null);
      if (failure.refusal !== null) bridge.refuse(isSend, failure.refusal);
      await send();
      await waitForText(page, status, failure.shows);
      const seen = await colours();
      assert.equal(seen.status, seen.error, failure.shows);
    }
    await fixture.server.songList.answering(true);
    await send();
    await waitForText(page, status, 'Diagnose opgeslagen voor hulp thuis.');
    const seen = await colours();
    assert.notEqual(seen.status, seen.error);
  });
});
