// @ts-check
// Text frames between the page's bridge and the isolated bridge world. A record is
// "<id>\n<length>\n<body>" with a body of <length> UTF-16 units; a request record carries a tail
// after its body up to "\n" ("<id>\n<command length>\n<command><JSON arguments>\n"), a reply
// record none ("<id>\n<reply length>\n<reply>").

/**
 * One record; with `tail` (a string without "\n") it is a request record.
 * @param {string} id
 * @param {string} body
 * @param {string} [tail]
 * @returns {string}
 */
export function frame(id, body, tail) {
  return id + '\n' + body.length + '\n' + body + (tail === undefined ? '' : tail + '\n');
}

/**
 * Calls `each` with the id, body and tail (empty without `tailed`) of every record in `s`, in
 * order; stops at the first record that is cut short or malformed.
 * @param {string} s
 * @param {boolean} tailed
 * @param {(id: string, body: string, tail: string) => void} each
 */
export function readFrames(s, tailed, each) {
  for (let at = 0; at < s.length;) {
    const a = s.indexOf('\n', at), b = a < 0 ? -1 : s.indexOf('\n', a + 1);
    if (b < 0) return;
    const n = b > a + 1 ? Number(s.substring(a + 1, b)) : NaN;
    const c = b + 1 + n;
    if (!Number.isInteger(n) || n < 0 || c > s.length) return;
    const end = tailed ? s.indexOf('\n', c) : c;
    if (end < 0) return;
    each(s.substring(at, a), s.substring(b + 1, c), tailed ? s.substring(c, end) : '');
    at = tailed ? end + 1 : end;
  }
}
