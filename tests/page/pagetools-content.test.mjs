// Reading content streams for their q/Q nesting and the names they use: what counts as an
// operator, what is data (strings, hex strings, inline images, comments), and what is not
// content syntax at all.
import test from 'node:test';
import assert from 'node:assert/strict';
import { newReading, readContent } from '../../web/src/tools/pagetools-content.js';

const bytes = (s) => Uint8Array.from(s, (c) => c.charCodeAt(0));

/** Reads the streams in turn: the surplus Q offsets of each (null: not content), the depth after. */
function read(...streams) {
  const reading = newReading();
  const surplus = streams.map((s) => readContent(bytes(s), reading));
  return { surplus, depth: reading.depth, names: [...reading.names].sort() };
}

test('q and Q nest as viewers run them, over a page\'s streams', () => {
  const cases = [
    ['balanced', ['q 1 0 0 1 5 5 cm Q'], [[]], 0],
    ['a surplus Q, at its offset', ['Q q Q Q'], [[0, 6]], 0],
    ['q left open', ['q q Q'], [[]], 1],
    ['depth carried to the next stream', ['q q', 'Q Q Q'], [[], [4]], 0],
    ['q and Q inside literal strings', ['q (Q \\) q (Q)) Tj Q'], [[]], 0],
    ['q and Q inside hex strings and comments', ['q <51 71\n0a> Tj % Q Q\nQ'], [[]], 0],
    ['Q inside an inline image', ['q BI /W 1 /H 1 /BPC 8 /CS /G ID Q EI Q'], [[]], 0],
    ['operators touching delimiters', ['q[1]Q q/Name Q'], [[]], 0],
    ['inside an array or dictionary nothing is an operator', ['[Q] << /K Q >> BDC q EMC Q'], [[]], 0],
    ['longer words that start with q or Q are not q or Q', ['qq QQ Quad q Q'], [[]], 0],
  ];
  for (const [name, streams, surplus, depth] of cases) {
    const got = read(...streams);
    assert.deepEqual(got.surplus, surplus, name);
    assert.equal(got.depth, depth, name);
  }
});

test('what is not content syntax reads as null', () => {
  const cases = {
    'a closing parenthesis with nothing open': 'q ) Q',
    'a string left open': 'q (abc Q',
    'a hex string holding another letter': '<4G> Tj',
    'a hex string left open': 'q <414243',
    'braces': '{ q }',
    'an array left open': '[ 1 2',
    'a dictionary closed twice': '<< /A 1 >> >>',
    'an inline image without its end': 'BI /W 1 ID xyz',
  };
  for (const [name, s] of Object.entries(cases)) assert.equal(read(s).surplus[0], null, name);
});

test('every name is met, with and without its escapes', () => {
  assert.deepEqual(read('/F1 12 Tf /Im#20A Do << /MCID 3 >> BDC [/Pattern] SC /GS1 gs').names,
    ['F1', 'GS1', 'Im A', 'Im#20A', 'MCID', 'Pattern'].sort());
  assert.deepEqual(read('(/NotAName) Tj <2F4E> Tj').names, []);
});
