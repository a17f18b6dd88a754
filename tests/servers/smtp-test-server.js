#!/usr/bin/env node
// SMTP test server for the integration tests: four smtp-server listeners on
// 127.0.0.1, each on an ephemeral port, that report every step of every
// connection as one JSON line on stdout, and every received message parsed
// by mailparser (with its raw bytes in Base64).
//
//   starttls  plain connection, STARTTLS offered and required before AUTH
//   tls       TLS from the start
//   plain     no STARTTLS, AUTH allowed in clear: a client must refuse it
//   noauth    TLS from the start, no AUTH offered, mail taken from anyone
//   loginonly TLS from the start, AUTH LOGIN offered but not PLAIN
//
// Senders and recipients at refused.invalid get 550. At stall.invalid the
// server stops answering, as a hung server does, and reports where with a
// "stalled" event: after MAIL for the sender mail@, after RCPT for the
// recipient rcpt@, after the message data for a recipient data@ (whose RCPT
// it accepts).
// AUTH PLAIN only, checked against BW_SMTP_USER and BW_SMTP_PASSWORD from the
// environment (fake values that the test makes; never on the command line).
//
// Usage: node smtp-test-server.js --tls-cert FILE --tls-key FILE
// Prints {"starttls":P,"tls":P,"plain":P,"noauth":P,"loginonly":P} once all listen; exits
// when stdin closes or on SIGTERM.
'use strict';

const fs = require('fs');
const { SMTPServer } = require('smtp-server');
const { simpleParser } = require('mailparser');

function parseArguments(argv) {
  const options = { tlsCert: null, tlsKey: null };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--tls-cert': options.tlsCert = value; i++; break;
      case '--tls-key': options.tlsKey = value; i++; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.tlsCert || !options.tlsKey) throw new Error('--tls-cert FILE and --tls-key FILE are required');
  return options;
}

function emit(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

function addresses(field) {
  if (!field) return [];
  const list = Array.isArray(field) ? field : [field];
  return list.flatMap(entry => entry.value).map(({ name, address }) => ({ name, address }));
}

// Addresses at refused.invalid are refused, so that tests can see a refusal.
function refusal(address) {
  if (!address.toLowerCase().endsWith('@refused.invalid')) return undefined;
  const err = new Error(`Mailbox ${address} refused`);
  err.responseCode = 550;
  return err;
}

// Where an address at stall.invalid makes the server stop answering.
function stallPoint(address) {
  const match = /^([a-z]+)@stall\.invalid$/i.exec(address);
  return match ? match[1].toLowerCase() : undefined;
}

function makeServer(name, settings, credentials) {
  const server = new SMTPServer({
    name: 'smtp.test.invalid',
    logger: false,
    disableReverseLookup: true,
    authMethods: ['PLAIN'],
    socketTimeout: 30000,
    ...settings,
    onConnect(session, callback) {
      emit({ event: 'connect', server: name, id: session.id });
      callback();
    },
    onAuth(auth, session, callback) {
      const accepted = auth.method === 'PLAIN' && auth.username === credentials.user &&
        auth.password === credentials.password;
      // Never the password: only whether it matched.
      emit({ event: 'auth', server: name, id: session.id, method: auth.method,
             username: auth.username, accepted, secure: session.secure });
      if (!accepted) return callback(new Error('Invalid username or password'));
      callback(null, { user: auth.username });
    },
    onMailFrom(address, session, callback) {
      emit({ event: 'mailFrom', server: name, id: session.id, address: address.address,
             secure: session.secure, user: session.user || null });
      if (stallPoint(address.address) === 'mail') {
        return emit({ event: 'stalled', server: name, id: session.id, after: 'MAIL' });
      }
      callback(refusal(address.address));
    },
    onRcptTo(address, session, callback) {
      emit({ event: 'rcptTo', server: name, id: session.id, address: address.address });
      if (stallPoint(address.address) === 'rcpt') {
        return emit({ event: 'stalled', server: name, id: session.id, after: 'RCPT' });
      }
      callback(refusal(address.address));
    },
    onData(stream, session, callback) {
      const chunks = [];
      let ended = false;
      stream.on('data', chunk => chunks.push(chunk));
      stream.on('error', () => {});
      stream.on('close', () => {
        if (!ended) emit({ event: 'dataAborted', server: name, id: session.id });
      });
      stream.on('end', async () => {
        ended = true;
        if (session.envelope.rcptTo.some(rcpt => stallPoint(rcpt.address) === 'data')) {
          return emit({ event: 'stalled', server: name, id: session.id, after: 'data' });
        }
        const raw = Buffer.concat(chunks);
        try {
          const parsed = await simpleParser(raw);
          emit({
            event: 'message',
            server: name,
            id: session.id,
            secure: session.secure,
            user: session.user || null,
            envelope: {
              mailFrom: session.envelope.mailFrom ? session.envelope.mailFrom.address : null,
              rcptTo: session.envelope.rcptTo.map(rcpt => rcpt.address),
            },
            raw: raw.toString('base64'),
            from: addresses(parsed.from),
            to: addresses(parsed.to),
            cc: addresses(parsed.cc),
            subject: parsed.subject === undefined ? null : parsed.subject,
            messageId: parsed.messageId || null,
            date: parsed.date ? parsed.date.toISOString() : null,
            text: parsed.text === undefined ? null : parsed.text,
            contentType: parsed.headers.get('content-type') ? parsed.headers.get('content-type').value : null,
            headerKeys: parsed.headerLines.map(line => line.key),
          });
          callback();
        } catch (err) {
          callback(new Error(`the message could not be parsed: ${err.message}`));
        }
      });
    },
    onClose(session) {
      emit({ event: 'close', server: name, id: session.id });
    },
  });
  // Without a listener, a client that closes during the TLS handshake (a port
  // probe) would end the whole process.
  server.on('error', err => process.stderr.write(`smtp-test-server ${name}: ${err.message}\n`));
  return server;
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server.server.address().port));
  });
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const credentials = { user: process.env.BW_SMTP_USER, password: process.env.BW_SMTP_PASSWORD };
  if (!credentials.user || credentials.password === undefined) {
    throw new Error('BW_SMTP_USER and BW_SMTP_PASSWORD must be set');
  }
  const tls = { key: fs.readFileSync(options.tlsKey), cert: fs.readFileSync(options.tlsCert) };
  const servers = {
    starttls: makeServer('starttls', { secure: false, ...tls }, credentials),
    tls: makeServer('tls', { secure: true, ...tls }, credentials),
    plain: makeServer('plain', { secure: false, disabledCommands: ['STARTTLS'], allowInsecureAuth: true }, credentials),
    noauth: makeServer('noauth', { secure: true, ...tls, disabledCommands: ['AUTH'], authOptional: true }, credentials),
    loginonly: makeServer('loginonly', { secure: true, ...tls, authMethods: ['LOGIN'] }, credentials),
  };
  const ports = {};
  for (const [name, server] of Object.entries(servers)) ports[name] = await listen(server);

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    let open = Object.keys(servers).length;
    for (const server of Object.values(servers)) {
      server.close(() => { if (--open === 0) process.exit(0); });
    }
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();

  emit(ports);
}

main().catch(err => {
  process.stderr.write(`smtp-test-server: ${err.message}\n`);
  process.exit(1);
});
