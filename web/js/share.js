// A tune source kept in the page's address, so that copying the address
// shares the tune: the source's UTF-8 bytes, compressed with raw deflate
// (CompressionStream 'deflate-raw'), in base64url without padding, which
// needs no escaping in a URL fragment.

// The longest fragment taken, in characters. Browsers keep far longer
// addresses (Chromium about 2 MB), but a link is pasted into mail, chats and
// bug reports, which cut or refuse links long before that. The built-in
// tune's source (35 KB, 16 channels) encodes to about 7,300 characters, so
// 64 KiB holds a source some nine times as long: any tune a composer writes
// by hand fits, and a link that long still pastes whole. A longer source is
// shared as its .zem file.
export const SHARE_LIMIT = 64 * 1024;

// What the page says when a source does not fit (encoding) or a link holds
// more than that (decoding).
export const shareTooLongMessage =
  `This tune's source is too long to keep in a link (over ${SHARE_LIMIT.toLocaleString('en')} characters compressed): ` +
  'download the source (.zem) and share the file instead.';

// What a fragment may decompress to: a damaged or made-up link cannot make
// the page hold more than this.
const LONGEST_SOURCE = 16 << 20;  // bytes

function base64url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1)
    throw new Error('This link\'s tune is damaged: its text is not base64url.');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// All the bytes of `bytes` sent through a compression or decompression
// stream, refused past `limit`.
async function through(stream, bytes, limit = Infinity) {
  const writer = stream.writable.getWriter();
  writer.write(bytes).catch(() => {});
  writer.close().catch(() => {});
  const parts = [];
  let length = 0;
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.length;
    if (length > limit) {
      reader.cancel().catch(() => {});
      throw new Error(`This link's tune is longer than ${limit.toLocaleString('en')} bytes; it is not opened.`);
    }
    parts.push(value);
  }
  const out = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The fragment for a source: base64url of its raw-deflated UTF-8.
export async function encodeSource(text) {
  const bytes = new TextEncoder().encode(text);
  return base64url(await through(new CompressionStream('deflate-raw'), bytes));
}

// The source a fragment holds (with or without its '#'). Throws an Error
// whose message is for the composer: a fragment longer than SHARE_LIMIT
// (shareTooLongMessage), or one that is not base64url, not raw deflate, or
// not UTF-8 text.
export async function decodeSource(fragmentText) {
  const text = fragmentText.startsWith('#') ? fragmentText.slice(1) : fragmentText;
  if (text.length > SHARE_LIMIT) throw new Error(shareTooLongMessage);
  const compressed = fromBase64url(text);
  let bytes;
  try {
    bytes = await through(new DecompressionStream('deflate-raw'), compressed, LONGEST_SOURCE);
  } catch (error) {
    if (error.message.startsWith('This link')) throw error;
    throw new Error('This link\'s tune is damaged: it does not decompress (was the address cut short?).');
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new Error('This link\'s tune is damaged: it is not UTF-8 text.');
  }
}
