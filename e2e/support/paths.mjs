import { resolve } from 'node:path';

export const repoRoot = resolve(import.meta.dirname, '..', '..');
export const buildDir = resolve(repoRoot, process.env.KESTROVA_BUILD_DIR ?? 'build/cmake');
export const backendBin = resolve(buildDir, 'bin', 'kestrova-backend');
export const hostBin = resolve(buildDir, 'bin', 'kestrova');
export const uiBuildDir = resolve(repoRoot, 'build', 'ui');
export const artifactsDir = resolve(repoRoot, 'e2e', 'artifacts');
export const BACKEND = 'http://127.0.0.1:8005';
