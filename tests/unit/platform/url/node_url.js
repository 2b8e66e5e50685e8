// Reads a corpus of URL inputs (a JSON text, {"hex": bytes} or {"input": text} a line) and writes, per input, what
// Node's URL class makes of it, as one JSON line.
'use strict';
const fs = require('fs');

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n');
const out = [];
for (const line of lines) {
  if (line.trim() === '' || line.startsWith('#')) continue;
  const entry = JSON.parse(line);
  const input = typeof entry === 'string' ? entry
    : 'hex' in entry ? new TextDecoder('utf-8', { ignoreBOM: true }).decode(Buffer.from(entry.hex, 'hex'))
    : entry.input;
  let url;
  try {
    url = new URL(input);
  } catch {
    out.push(JSON.stringify({ ok: false }));
    continue;
  }
  out.push(JSON.stringify({
    ok: true,
    href: url.href,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    hostname: url.hostname,
    host: url.host,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
  }));
}
process.stdout.write(out.join('\n') + '\n');
