// The node:test hooks that the page's browser suites share: one browser per
// suite, and a page test server with the page opened in it, each either fresh
// for every test or shared by the whole suite. Closing a page first checks
// that it reported no error of its own.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach } from 'node:test';

import { launchBrowser, openPage, pageProblems, startServer } from './page_harness.mjs';

// Registers the hooks inside a describe and gives the object they fill:
// { browser, server, session }, plus open(pageOptions) for tests that open
// the page themselves.
//   serverFor: 'test' | 'suite'            how long one server lives
//   pageFor: 'test' | 'suite' | 'opened by the test'
//   serverOptions, pageOptions: as startServer and openPage take them
//   prepareServer(server): runs on each fresh server, before a page opens
//   ready(session, server): runs on each fresh page, before the tests use it
//   checkProblems: whether closing the page asserts that it had no error
export function usePage({
  serverFor = 'test',
  pageFor = serverFor,
  serverOptions = {},
  pageOptions = {},
  prepareServer = async () => {},
  ready = async () => {},
  checkProblems = true,
} = {}) {
  assert.ok(['test', 'suite'].includes(serverFor), `serverFor: ${serverFor}`);
  assert.ok(['test', 'suite', 'opened by the test'].includes(pageFor), `pageFor: ${pageFor}`);
  const fixture = {
    browser: undefined,
    server: undefined,
    session: undefined,
    async open(options = pageOptions) {
      fixture.session = await openPage(fixture.browser, fixture.server, options);
      return fixture.session;
    },
  };

  const startOne = async () => {
    fixture.server = await startServer(serverOptions);
    await prepareServer(fixture.server);
  };
  const openOne = async () => {
    await fixture.open();
    await ready(fixture.session, fixture.server);
  };
  const closePage = async () => {
    if (fixture.session && checkProblems) assert.deepEqual(pageProblems(fixture.session), []);
    await fixture.session?.context.close();
    fixture.session = undefined;
  };

  before(async () => {
    fixture.browser = await launchBrowser();
    if (serverFor === 'suite') await startOne();
    if (pageFor === 'suite') await openOne();
  });
  beforeEach(async () => {
    if (serverFor === 'test') await startOne();
    if (pageFor === 'test') await openOne();
  });
  afterEach(async () => {
    if (pageFor !== 'suite') await closePage();
    if (serverFor === 'test') {
      await fixture.server?.stop();
      fixture.server = undefined;
    }
  });
  after(async () => {
    if (pageFor === 'suite') await closePage();
    await fixture.browser?.close();
    if (serverFor === 'suite') await fixture.server?.stop();
  });
  return fixture;
}

// Only the browser, for suites whose tests start their own servers.
export function useBrowser() {
  const fixture = { browser: undefined };
  before(async () => {
    fixture.browser = await launchBrowser();
  });
  after(async () => {
    await fixture.browser?.close();
  });
  return fixture;
}
