// The "Mac en verbinding" section: the search for the recording Mac, what the
// page says about the known Mac, and the list of Macs found.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { eventually, textOf, waitForText } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

describe('the Mac section', () => {
  const fixture = usePage({
    ready: async ({ page }) => {
      await waitForText(page, '#state', 'NIET KLAARGEZET');
      await page.click('#settings');
    },
  });

  it('says that it searches and holds the search button meanwhile', async () => {
    const { page, bridge } = fixture.session;
    assert.equal(await textOf(page, '#macIdentity'), 'Gebruik het bewaarde Mac-adres of zoek de bekende opname-Mac.');
    // In the sealed test network the engine's search fails within moments, so
    // its answer and the polls after it may already say it ended; the page's
    // side of a running search is shown on answers that say it still runs.
    let asked = false;
    bridge.rewriteAnswers((state, command, args) => {
      asked = asked || (args && args.path === 'launcher_find');
      return asked ? { ...state, launcher: { ...state.launcher, searching: true } } : state;
    });
    await page.click('#findMac');
    await waitForText(page, '#macIdentity', 'Opname-Mac zoeken…');
    assert.equal(await page.locator('#findMac').isDisabled(), true);
    const sent = await fixture.server.bodiesSent('launcher_find');
    assert.equal(sent.length, 1);
  });

  // The launcher view comes from the Mac search, which joins the program
  // later; until then its answers are given here, on top of the real state.
  const launcherCases = [
    {
      name: 'a verified Mac with its name',
      launcher: { verified: true, name: 'Studio-Mac', host: '192.168.1.20' },
      identity: 'Bekende Mac: Studio-Mac · 192.168.1.20',
    },
    {
      name: 'a verified Mac without name or address',
      launcher: { verified: true },
      identity: 'Bekende Mac: opname-Mac · 127.0.0.1',
    },
    {
      name: "the search's error",
      launcher: { verified: false, error: 'Geen opname-Mac gevonden' },
      identity: 'Geen opname-Mac gevonden',
    },
  ];
  for (const { name, launcher, identity } of launcherCases) {
    it(`names ${name}`, async () => {
      fixture.session.bridge.rewriteAnswers((state) => ({ ...state, launcher }));
      await waitForText(fixture.session.page, '#macIdentity', identity);
    });
  }

  it('lists the Macs found as buttons with their text, and chooses one', async () => {
    const { page, bridge } = fixture.session;
    const candidates = [
      { name: '<b id=markup>Band-Mac</b>', host: '192.168.1.20' },
      { host: '192.168.1.21' },
    ];
    bridge.rewriteAnswers((state) => ({ ...state, launcher: { candidates } }));
    await eventually(
      () => page.locator('#macCandidates button').allTextContents(),
      (texts) => texts.length === 2,
      { what: 'two candidates' },
    );
    assert.deepEqual(await page.locator('#macCandidates button').allTextContents(), [
      '<b id=markup>Band-Mac</b> · 192.168.1.20',
      'Opname-Mac · 192.168.1.21',
    ]);
    assert.equal(await page.locator('#markup').count(), 0);
    await page.locator('#macCandidates button').nth(1).click();
    await eventually(
      () => fixture.server.bodiesSent('launcher_select'),
      (bodies) => bodies.length === 1,
      { what: 'the choice sent' },
    );
    const bodies = await fixture.server.bodiesSent('launcher_select');
    assert.deepEqual(bodies, [{ host: '192.168.1.21' }]);
  });

  it('holds the found Macs while a search runs', async () => {
    const { page, bridge } = fixture.session;
    bridge.rewriteAnswers((state) => ({ ...state, launcher: { searching: true, candidates: [{ host: '10.0.0.5' }] } }));
    await waitForText(page, '#macIdentity', 'Opname-Mac zoeken…');
    assert.equal(await page.locator('#macCandidates button').isDisabled(), true);
    assert.equal(await page.locator('#findMac').isDisabled(), true);
  });
});
