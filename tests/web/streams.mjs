// Comparing two streams of 16-bit stereo samples, for the web tests.
import assert from 'node:assert/strict';

// The first frame where two streams differ, for a readable failure; null
// when they are equal.
export function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return `frame ${i >> 1}: ${a[i]} instead of ${b[i]}`;
  return a.length === b.length ? null : `${a.length / 2} frames instead of ${b.length / 2}`;
}

export function assertSameStream(actual, expected, what) {
  const difference = firstDifference(actual, expected);
  assert.equal(difference, null, `${what}: ${difference}`);
}
