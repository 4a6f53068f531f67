// The update panel and banner against the real update commands and a fake
// download site, on the page's own clock: when the page checks, what it
// offers, what it asks before a download, and what it never offers.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, it } from 'node:test';

import { artifactPath, eventually, jumpClock, runClock, settled, textOf, waitForText } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const host = process.env.VELTAR_DOWNLOAD_HOST || 'veltar.nl';
const feedPath = '/downloads/updates.json';
const minute = 60 * 1000;

const fileBody = (version) => `VELTAR Recorder ${version} `.repeat(8000);

// Puts a Windows release of this version on the site (feed and file); the
// file's name may be another than the program would choose.
async function publish(server, version, fileName = `VeltarRecorder-${version}.exe`) {
  const body = fileBody(version);
  const release = {
    app: 'recorder',
    platform: 'windows',
    sha256: createHash('sha256').update(body).digest('hex'),
    size: Buffer.byteLength(body),
    url: `https://${host}/downloads/${fileName}`,
    version,
  };
  await server.updates.answer(feedPath, JSON.stringify({ schema: 1, releases: [release] }));
  await server.updates.answer(`/downloads/${fileName}`, body);
  return release;
}

const updateCommands = async (server) =>
  (await server.commands()).filter((command) => command.command.startsWith('app_update_'));
const checks = async (server) =>
  (await updateCommands(server)).filter((command) => command.command === 'app_update_check').map((c) => c.args);
const downloads = async (server) =>
  (await updateCommands(server)).filter((command) => command.command === 'app_update_download');
const feedRequests = async (server) =>
  (await server.updates.requests()).filter((line) => line.startsWith(`GET ${feedPath} `)).length;

const detail = '#appUpdatesPanel p[role="status"]';
const banner = 'aside.zk-app-update-notice';
const bannerText = `${banner} > span`;
const panelAction = '#appUpdatesPanel > button >> nth=0';
const visible = (page, selector) => page.locator(selector).isVisible();

// Waits until the banner is shown, or put away.
const waitForBanner = (page, shown, what = 'the banner') =>
  eventually(() => visible(page, banner), (seen) => seen === shown, { what });

const waitForChecks = (server, count) =>
  eventually(() => checks(server), (sent) => sent.length === count, { what: `${count} update checks sent` });

const setHidden = (page, hidden) =>
  page.evaluate((hidden) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

async function openPanel(page) {
  if (!(await page.locator('#config').evaluate((node) => node.open))) await page.click('#config > summary');
  if (!(await page.locator('#appUpdatesPanel').evaluate((node) => node.open))) await page.click('#appUpdatesPanel > summary');
}

// The first check, 8 s after the page opened.
async function firstCheck(page, server) {
  await runClock(page, 8000);
  await waitForChecks(server, 1);
}

const mb = (release) => (release.size / 1048576).toFixed(1);

describe('the update panel', () => {
  const fixture = usePage({ pageOptions: { pausedClock: true } });

  it('checks 8 s after start and then only as the throttle allows, writing nothing on an unchanged poll', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await publish(server, '0.1.24');
    await waitForText(page, detail, 'Versie 0.1.24');
    assert.deepEqual(
      (await updateCommands(server)).map((c) => c.command),
      ['app_update_info'],
    );

    await runClock(page, 7800);
    assert.deepEqual(await checks(server), []);
    await runClock(page, 200);
    await waitForChecks(server, 1);
    assert.deepEqual(await checks(server), [{ force: false }]);
    await waitForText(page, detail, 'Versie 0.1.24 · Je hebt de nieuwste versie.');
    assert.equal(await visible(page, banner), false);

    // The page polls the recorder every 300 ms; the update parts stay untouched.
    const mutations = await page.evaluate(() => {
      window.__updateMutations = 0;
      const observer = new MutationObserver((records) => {
        window.__updateMutations += records.length;
      });
      for (const node of [document.getElementById('appUpdatesPanel'), document.querySelector('aside.zk-app-update-notice')])
        observer.observe(node, { subtree: true, childList: true, attributes: true, characterData: true });
      return window.__updateMutations;
    });
    assert.equal(mutations, 0);
    await runClock(page, 3000);
    assert.equal(await page.evaluate(() => window.__updateMutations), 0, 'an unchanged poll rewrote the update parts');

    // Every 30 minutes, on showing the page again and on coming online: all
    // within 6 hours of the last check, so none of them checks.
    await jumpClock(page, 30 * minute);
    await setHidden(page, true);
    await setHidden(page, false);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await settled(page);
    assert.equal((await checks(server)).length, 1);

    // 6 h after the first check the half-hourly check runs again; the
    // program's cache answers it without asking the site.
    await jumpClock(page, 5 * 60 * minute);
    assert.equal((await checks(server)).length, 1);
    await jumpClock(page, 30 * minute);
    await waitForChecks(server, 2);
    assert.equal(await feedRequests(server), 1);

    // A forced check always asks the site, but not while the page is hidden.
    await setHidden(page, true);
    await openPanel(page);
    await page.click('#appUpdatesPanel >> text=CONTROLEER OP UPDATES');
    await settled(page);
    assert.equal((await checks(server)).length, 2);
    await setHidden(page, false);
    await settled(page);
    await page.click('#appUpdatesPanel >> text=CONTROLEER OP UPDATES');
    await waitForChecks(server, 3);
    assert.deepEqual((await checks(server)).at(-1), { force: true });
    await eventually(() => feedRequests(server), (count) => count === 2, { what: 'the forced check asked the site' });
  });

  it('after a failed check checks again only after more than 10 minutes', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await server.updates.answer(feedPath, 'kapot', 500);
    await firstCheck(page, server);
    await eventually(
      () => textOf(page, detail),
      (text) => text.startsWith('Versie 0.1.24 · ') && !text.endsWith('Controleren op updates…'),
      { what: 'the failure on display' },
    );
    const failure = await textOf(page, detail);

    // 9 minutes on: neither coming online nor showing the page checks.
    await jumpClock(page, 9 * minute);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await setHidden(page, false);
    await settled(page);
    assert.equal((await checks(server)).length, 1);
    assert.equal(await textOf(page, detail), failure);

    // Past 10 minutes coming online checks (the site failed, so the cache holds it for 10 minutes of real time).
    await jumpClock(page, minute + 1000);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await waitForChecks(server, 2);
    assert.deepEqual((await checks(server)).at(-1), { force: false });
  });

  it('asks before a download: cancelled nothing is fetched, confirmed the file lands and its folder opens', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    const release = await publish(server, '0.1.25');
    await firstCheck(page, server);
    const offer = `Nieuwe versie 0.1.25 beschikbaar. ${mb(release)} MB.`;
    await waitForText(page, bannerText, offer);
    assert.equal(await visible(page, banner), true);
    assert.equal(await textOf(page, detail), `Versie 0.1.24 · ${offer}`);
    await openPanel(page);
    assert.equal(await textOf(page, panelAction), 'UPDATE OPHALEN');
    assert.equal(await visible(page, panelAction), true);

    const question =
      `Update 0.1.25 (${mb(release)} MB) ophalen? De download gebruikt ongeveer evenveel internetdata. ` +
      `Het bestand wordt rechtstreeks van ${host} via HTTPS opgehaald. De app controleert vóór gebruik of het ` +
      'bestand compleet en ongewijzigd is. Downloaden en bijwerken kan de app sluiten. Doorgaan?';
    const asked = [];
    page.once('dialog', (dialog) => {
      asked.push([dialog.type(), dialog.message()]);
      dialog.dismiss();
    });
    await page.click(`${banner} >> text=UPDATE OPHALEN`);
    await eventually(() => Promise.resolve(asked.length), (count) => count === 1, { what: 'the question asked' });
    assert.deepEqual(asked, [['confirm', question]]);
    await settled(page);
    assert.deepEqual(await checks(server), [{ force: false }, { force: true }]);
    assert.equal((await downloads(server)).length, 0);
    assert.equal(await textOf(page, detail), `Versie 0.1.24 · ${offer}`);
    assert.equal(await visible(page, banner), true);

    page.once('dialog', (dialog) => dialog.accept());
    await page.click(panelAction);
    const sent = await eventually(() => downloads(server), (seen) => seen.length === 1, { what: 'one download sent' });
    assert.deepEqual(sent[0].args, { confirmedRelease: release, confirmed: true });
    const stored = await eventually(
      () => textOf(page, detail),
      (text) => text.includes('is gedownload naar'),
      { what: 'the download on display' },
    );
    const path = /gedownload naar (.*)\. Kies MAP OPENEN/.exec(stored)[1];
    assert.ok(path.endsWith('/Downloads/VELTAR Updates/recorder/VELTAR_recorder_0.1.25.exe'), path);
    assert.equal(
      stored,
      `Versie 0.1.24 · Versie 0.1.25 is gedownload naar ${path}. Kies MAP OPENEN om de map te bekijken; start het bestand zelf.`,
    );
    assert.equal(await textOf(page, panelAction), 'MAP OPENEN');
    assert.equal(await visible(page, banner), false);

    await page.click(panelAction);
    const folder = path.slice(0, path.lastIndexOf('/'));
    await eventually(() => server.updates.opened(), (opened) => opened.length === 1, { what: 'the folder opened' });
    assert.deepEqual(await server.updates.opened(), [`xdg-open ${folder}`]);
    await page.click('#appUpdatesPanel >> text=DOWNLOADMAP OPENEN');
    await eventually(() => server.updates.opened(), (opened) => opened.length === 2, { what: 'the folder opened again' });

    // A newer release turns the panel action back into a download.
    await publish(server, '0.1.26');
    await page.click('#appUpdatesPanel >> text=CONTROLEER OP UPDATES');
    await waitForText(page, panelAction, 'UPDATE OPHALEN');
    assert.equal(await visible(page, banner), true);
  });

  it('LATER puts the banner away for that version only, and a forced check brings it back', async () => {
    const { page, bridge } = fixture.session;
    const { server } = fixture;
    await publish(server, '0.1.25');
    await firstCheck(page, server);
    await waitForBanner(page, true);
    await page.click(`${banner} >> text=LATER`);
    assert.equal(await visible(page, banner), false);
    await openPanel(page);
    assert.equal(await visible(page, panelAction), true, 'the panel still offers it');

    // While a check runs, the held release's banner shows, its action disabled.
    const held = bridge.hold((command) => command === 'app_update_check');
    page.once('dialog', (dialog) => dialog.dismiss());
    await page.click(panelAction);
    await held.answered;
    assert.equal(await visible(page, banner), true);
    assert.equal(await page.locator(`${banner} >> text=UPDATE OPHALEN`).isDisabled(), true);
    assert.equal(await page.locator(panelAction).isDisabled(), true);
    assert.equal(await textOf(page, detail), 'Versie 0.1.24 · Controleren op updates…');
    held.release();
    await waitForBanner(page, false, 'the banner put away again');

    // Another version shows the banner again.
    await publish(server, '0.1.26');
    page.once('dialog', (dialog) => dialog.dismiss());
    await page.click(panelAction);
    await eventually(() => textOf(page, bannerText), (text) => text.startsWith('Nieuwe versie 0.1.26 '), { what: '0.1.26' });
    assert.equal(await visible(page, banner), true);

    await page.click(`${banner} >> text=LATER`);
    assert.equal(await visible(page, banner), false);
    await page.click('#appUpdatesPanel >> text=CONTROLEER OP UPDATES');
    await waitForBanner(page, true, 'the banner after the forced check');
  });

  it('never offers a release whose link it refuses, but still names its version', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await publish(server, '0.1.25', '-VeltarRecorder-0.1.25.exe');
    await firstCheck(page, server);
    await waitForText(page, detail, 'Versie 0.1.24 · Nieuwe versie 0.1.25 beschikbaar.');
    await openPanel(page);
    assert.equal(await visible(page, banner), false);
    assert.equal(await visible(page, panelAction), false);

    let asked = 0;
    page.on('dialog', (dialog) => {
      asked += 1;
      dialog.dismiss();
    });
    await page.locator(`${banner} >> text=UPDATE OPHALEN`).evaluate((button) => button.click());
    await waitForChecks(server, 2);
    await settled(page);
    assert.equal(asked, 0);
    assert.equal((await downloads(server)).length, 0);
    assert.equal(await textOf(page, detail), 'Versie 0.1.24 · Nieuwe versie 0.1.25 beschikbaar.');
  });

  it('fits the narrow windows with the banner and the panel open', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await publish(server, '0.1.25');
    await firstCheck(page, server);
    await waitForBanner(page, true);
    await openPanel(page);
    for (const [width, height] of [
      [440, 760],
      [320, 600],
    ]) {
      await page.setViewportSize({ width, height });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${width}x${height}: the page is ${overflow}px too wide`);
      const choice = await page.locator('#recordMode').boundingBox();
      assert.ok(choice.height <= 60, `${width}x${height}: the record target choice is ${choice.height}px tall`);
      // The banner's two buttons share a line where they fit beside each other.
      const [action, later] = await page.locator(`${banner} > button`).evaluateAll((buttons) =>
        buttons.map((button) => button.getBoundingClientRect().top),
      );
      if (width === 440) assert.equal(action, later);
      await page.locator(banner).screenshot({ path: artifactPath(`update-banner-${width}x${height}.png`) });
      await page.locator('#appUpdatesPanel').scrollIntoViewIfNeeded();
      await page.screenshot({ path: artifactPath(`update-panel-${width}x${height}.png`) });
      await page.screenshot({ path: artifactPath(`update-page-${width}x${height}.png`), fullPage: true });
    }
  });
});
