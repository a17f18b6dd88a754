#!/usr/bin/env node
// S3 test server for the integration tests: s3rver keeps the objects, and this
// plain-HTTP front refuses every request whose SigV4 signature or payload hash
// is wrong before handing it on, because s3rver itself accepts any signature.
//
// Usage: node s3-front.js --dir FOLDER [--bucket NAME]... [--region REGION]
//                          [--tls-cert FILE --tls-key FILE]
// With a certificate and key it speaks HTTPS, so that tests can check that the
// client verifies certificates.
// Credentials come from the environment (BW_S3_ACCESS_KEY_ID and
// BW_S3_SECRET_ACCESS_KEY) so that they stay out of the process list.
// Prints the port on stdout once ready; exits when stdin closes or on SIGTERM.
//
// Unsigned requests under /__control/ make it a storage that delays or refuses uploads
// (each pattern a JavaScript regular expression on the object key; empty: none):
//   POST /__control/hold?key=PATTERN     hold the uploads that match until a release
//   POST /__control/release              pass every held upload on (and hold no more)
//   POST /__control/refuse?key=PATTERN   answer the uploads that match 403 AccessDenied
//   GET  /__control/held?atLeast=N       answers the number held once it is N (at most 20 s)
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const aws4 = require('aws4');
const S3rver = require('s3rver');

function parseArguments(argv) {
  const options = { dir: null, buckets: [], region: 'us-east-1', tlsCert: null, tlsKey: null };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--dir': options.dir = value; i++; break;
      case '--bucket': options.buckets.push(value); i++; break;
      case '--region': options.region = value; i++; break;
      case '--tls-cert': options.tlsCert = value; i++; break;
      case '--tls-key': options.tlsKey = value; i++; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.dir) throw new Error('--dir FOLDER is required');
  if (!options.tlsCert !== !options.tlsKey) throw new Error('--tls-cert and --tls-key go together');
  return options;
}

function xmlEscape(text) {
  return String(text).replace(/[<>&'"]/g, c => `&#${c.charCodeAt(0)};`);
}

function sendError(res, status, code, message) {
  const body = '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<Error><Code>${xmlEscape(code)}</Code><Message>${xmlEscape(message)}</Message>` +
    `<RequestId>${crypto.randomBytes(8).toString('hex')}</RequestId></Error>`;
  res.writeHead(status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

// Returns null when the request is genuine, otherwise [status, code, message].
function checkRequest(req, body, credentials, region) {
  const authorization = req.headers.authorization;
  if (!authorization) return [403, 'AccessDenied', 'Access Denied'];
  const match = /^AWS4-HMAC-SHA256 Credential=([^/,\s]+)\/(\d{8})\/([^/,\s]+)\/([^/,\s]+)\/aws4_request,\s*SignedHeaders=([a-z0-9\-;]+),\s*Signature=([0-9a-f]{64})$/
    .exec(authorization);
  if (!match) return [400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed.'];
  const [, accessKeyId, scopeDate, scopeRegion, service, signedHeaderList, signature] = match;
  if (accessKeyId !== credentials.accessKeyId) {
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  }
  if (scopeRegion !== region || service !== 's3') {
    return [400, 'AuthorizationHeaderMalformed', `The authorization header is malformed; the region '${scopeRegion}' is wrong; expecting '${region}'`];
  }
  const amzDate = req.headers['x-amz-date'];
  if (!amzDate || !amzDate.startsWith(scopeDate)) {
    return [403, 'AccessDenied', 'X-Amz-Date is missing or does not match the credential scope.'];
  }
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (!payloadHash) {
    return [400, 'InvalidRequest', 'Missing required header for this request: x-amz-content-sha256'];
  }
  if (payloadHash !== 'UNSIGNED-PAYLOAD' &&
      payloadHash !== crypto.createHash('sha256').update(body).digest('hex')) {
    return [400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed."];
  }

  const signedHeaders = signedHeaderList.split(';');
  if (!signedHeaders.includes('host')) {
    return [403, 'AccessDenied', 'The host header must be signed.'];
  }
  const headers = {};
  const include = {};
  for (const name of signedHeaders) {
    if (req.headers[name] === undefined) {
      return [403, 'SignatureDoesNotMatch', `Signed header ${name} is missing from the request.`];
    }
    headers[name] = req.headers[name];
    include[name] = true;
  }
  const signer = new aws4.RequestSigner({
    method: req.method,
    path: req.url,
    headers,
    service,
    region: scopeRegion,
    doNotModifyHeaders: true,
    extraHeadersToInclude: include,
  }, credentials);
  signer.datetime = amzDate;
  const expected = signer.signature();
  const genuine = signer.signedHeaders() === signedHeaderList &&
    crypto.timingSafeEqual(Buffer.from(expected), Buffer.from(signature));
  if (!genuine) {
    return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  }
  return null;
}

function forward(req, body, res, backendPort) {
  const headers = { ...req.headers };
  // s3rver would look the access key up in its own account list; the front has
  // already checked the request, so s3rver sees it as an anonymous one.
  delete headers.authorization;
  delete headers.expect;
  delete headers['transfer-encoding'];
  headers['content-length'] = String(body.length);
  const upstream = http.request({
    host: '127.0.0.1', port: backendPort, method: req.method, path: req.url, headers,
  }, backendResponse => {
    res.writeHead(backendResponse.statusCode, backendResponse.headers);
    backendResponse.pipe(res);
  });
  upstream.on('error', err => sendError(res, 500, 'InternalError', err.message));
  upstream.end(body);
}

// The object key of a path-style request ("/bucket/key").
function objectKey(req) {
  const path = req.url.split('?')[0];
  const slash = path.indexOf('/', 1);
  return slash < 0 ? '' : decodeURIComponent(path.slice(slash + 1));
}

function makeControl() {
  const control = { hold: null, refuse: null, held: [], waiters: [] };
  const pattern = url => {
    const text = url.searchParams.get('key') || '';
    return text ? new RegExp(text) : null;
  };
  const answerWaiters = () => {
    control.waiters = control.waiters.filter(waiter => {
      if (control.held.length < waiter.atLeast) return true;
      clearTimeout(waiter.timer);
      waiter.res.end(String(control.held.length));
      return false;
    });
  };
  control.handle = (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    switch (url.pathname) {
      case '/__control/hold': control.hold = pattern(url); break;
      case '/__control/refuse': control.refuse = pattern(url); break;
      case '/__control/release': {
        control.hold = null;
        const held = control.held;
        control.held = [];
        held.forEach(pass => pass());
        break;
      }
      case '/__control/held': {
        const waiter = { atLeast: Number(url.searchParams.get('atLeast') || 0), res };
        waiter.timer = setTimeout(() => {
          control.waiters = control.waiters.filter(w => w !== waiter);
          res.end(String(control.held.length));
        }, 20000);
        control.waiters.push(waiter);
        answerWaiters();
        return;
      }
      default: sendError(res, 404, 'NoSuchControl', url.pathname); return;
    }
    res.end('ok');
  };
  // Whether the control took the upload on (held or refused).
  control.intercept = (req, res, pass) => {
    if (req.method !== 'PUT') return false;
    const key = objectKey(req);
    if (control.refuse && control.refuse.test(key)) {
      sendError(res, 403, 'AccessDenied', 'Access Denied');
      return true;
    }
    if (control.hold && control.hold.test(key)) {
      // An upload whose client has gone by its release is dropped, as a real server would.
      control.held.push(() => { if (!req.socket.destroyed) pass(); });
      answerWaiters();
      return true;
    }
    return false;
  };
  return control;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const credentials = {
    accessKeyId: process.env.BW_S3_ACCESS_KEY_ID,
    secretAccessKey: process.env.BW_S3_SECRET_ACCESS_KEY,
  };
  if (!credentials.accessKeyId || !credentials.secretAccessKey) {
    throw new Error('BW_S3_ACCESS_KEY_ID and BW_S3_SECRET_ACCESS_KEY must be set');
  }

  const backend = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: options.dir,
    vhostBuckets: false,
    configureBuckets: options.buckets.map(name => ({ name })),
  });
  const backendAddress = await backend.run();

  const control = makeControl();
  const handler = (req, res) => {
    if (req.url.startsWith('/__control/')) {
      req.resume();
      req.on('end', () => control.handle(req, res));
      return;
    }
    const chunks = [];
    req.on('data', chunk => chunks.push(chunk));
    req.on('error', () => res.destroy());
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const refusal = checkRequest(req, body, credentials, options.region);
      const pass = () => forward(req, body, res, backendAddress.port);
      if (refusal) {
        sendError(res, ...refusal);
      } else if (!control.intercept(req, res, pass)) {
        pass();
      }
    });
  };
  const front = options.tlsCert
    ? https.createServer({ cert: fs.readFileSync(options.tlsCert), key: fs.readFileSync(options.tlsKey) }, handler)
    : http.createServer(handler);

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    front.close();
    front.closeAllConnections();
    backend.close().finally(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();

  front.listen(0, '127.0.0.1', () => {
    process.stdout.write(`${front.address().port}\n`);
  });
}

main().catch(err => {
  process.stderr.write(`s3-front: ${err.message}\n`);
  process.exit(1);
});
