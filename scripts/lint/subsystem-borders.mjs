// ESLint rule for the borders between the UI's subsystems (the top-level
// folders of ui/). A file may reach another subsystem only through that
// subsystem's public modules (its index.ts unless the options say otherwise),
// and only a subsystem its own is allowed to depend on. The allowed
// dependencies must form an acyclic order, which is checked when the rule
// starts, so no import cycle between subsystems can pass the lint. Tests
// (*.test.ts, *.test.tsx) wire real pieces together and may import any
// subsystem, still only through its public modules.

import { dirname, relative, resolve, sep } from 'node:path';

/** A dependency cycle in `allowed` as "a → b → a", or null when there is none. */
export function findCycle(allowed) {
  const state = new Map();
  const path = [];
  function visit(name) {
    if (state.get(name) === 'done') return null;
    if (state.get(name) === 'open') return [...path.slice(path.indexOf(name)), name].join(' → ');
    state.set(name, 'open');
    path.push(name);
    for (const next of allowed[name] ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    state.set(name, 'done');
    return null;
  }
  for (const name of Object.keys(allowed)) {
    const cycle = visit(name);
    if (cycle) return cycle;
  }
  return null;
}

const checkedOrders = new WeakSet();

function checkOrder(allowed) {
  if (checkedOrders.has(allowed)) return;
  for (const [name, targets] of Object.entries(allowed)) {
    for (const target of targets) {
      if (!(target in allowed)) throw new Error(`subsystem-borders: ${name} may import "${target}", which is not a subsystem`);
    }
  }
  const cycle = findCycle(allowed);
  if (cycle) throw new Error(`subsystem-borders: the allowed dependencies form a cycle: ${cycle}`);
  checkedOrders.add(allowed);
}

const TEST_FILE = /\.test\.tsx?$/;

/** The module a path names, without its extension and without a trailing "/index". */
function moduleName(parts) {
  const name = parts.join('/').replace(/\.(tsx?|mjs|js)$/, '');
  return name === 'index' ? '' : name.replace(/\/index$/, '');
}

export default {
  meta: {
    type: 'problem',
    docs: { description: 'Subsystems of ui/ import each other only through their public modules, in an acyclic order.' },
    schema: [
      {
        type: 'object',
        properties: {
          root: { type: 'string' },
          allowed: { type: 'object', additionalProperties: { type: 'array', items: { type: 'string' } } },
          publicModules: { type: 'object', additionalProperties: { type: 'array', items: { type: 'string' } } },
          testOnly: { type: 'array', items: { type: 'string' } },
        },
        required: ['root', 'allowed'],
        additionalProperties: false,
      },
    ],
    messages: {
      deep: "'{{spec}}' reaches inside {{to}}/; import it through {{entry}}.",
      notAllowed: '{{from}} may not import {{to}}: {{from}} may depend only on {{list}} (eslint.config.js keeps that order acyclic).',
      unknown: "'{{spec}}' names {{to}}/, which is no subsystem of the order in eslint.config.js.",
      testOnly: '{{to}}/ is for tests only.',
    },
  },
  create(context) {
    const { root, allowed, publicModules = {}, testOnly = [] } = context.options[0];
    checkOrder(allowed);
    const uiRoot = resolve(context.cwd, root);
    const file = context.filename;
    const own = relative(uiRoot, file).split(sep);
    if (own[0] === '..' || own.length === 0) return {};
    // A file directly in ui/ (the entry point) belongs to no subsystem.
    const from = own.length > 1 ? own[0] : null;
    const isTest = TEST_FILE.test(file);

    function check(node, spec) {
      if (typeof spec !== 'string' || !spec.startsWith('.')) return;
      const target = relative(uiRoot, resolve(dirname(file), spec)).split(sep);
      if (target[0] === '..' || target.length === 0) return;
      const to = target[0];
      if (to === from || /\.(css|png|svg|woff2?)$/.test(spec)) return;
      if (!(to in allowed)) {
        context.report({ node, messageId: 'unknown', data: { spec, to } });
        return;
      }
      const entries = publicModules[to] ?? [''];
      const name = moduleName(target.slice(1));
      const isPublic = entries.includes(name) || (entries.includes('*') && target.length === 2);
      if (!isPublic) {
        context.report({ node, messageId: 'deep', data: { spec, to, entry: entries.includes('*') ? `a file directly in ${to}/` : `${to}/index.ts` } });
      }
      if (testOnly.includes(to) && !isTest && !testOnly.includes(from)) {
        context.report({ node, messageId: 'testOnly', data: { to } });
        return;
      }
      if (from === null || isTest) return;
      if (!(allowed[from] ?? []).includes(to)) {
        const list = (allowed[from] ?? []).join(', ') || 'nothing';
        context.report({ node, messageId: 'notAllowed', data: { from, to, list } });
      }
    }

    return {
      ImportDeclaration: (node) => check(node.source, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node.source, node.source.value),
      ExportAllDeclaration: (node) => check(node.source, node.source.value),
      ImportExpression: (node) => node.source.type === 'Literal' && check(node.source, node.source.value),
    };
  },
};
