import { spawnSync } from 'node:child_process';
import { join } from 'node:path';

// Gives the signed-in account exactly these roles, written straight into the
// running backend's database the way a team administrator's change would end
// up there. The backend reads roles on every request; a page already open
// keeps the roles it was shown until it asks again.
export function setSignedInRoles(dataDir, roles) {
  const user = '(SELECT user_id FROM sessions WHERE ended_at IS NULL)';
  const statements = [
    'BEGIN IMMEDIATE',
    `DELETE FROM member_roles WHERE user_id = ${user}`,
    ...roles.map((role, position) => `INSERT INTO member_roles (user_id, role, position) SELECT user_id, '${role.replaceAll("'", "''")}', ${position} FROM sessions WHERE ended_at IS NULL`),
    'COMMIT',
  ];
  const result = spawnSync('sqlite3', ['-batch', '-cmd', '.timeout 10000', join(dataDir, 'kestrova.db'), statements.join(';\n') + ';'], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`sqlite3: ${result.stderr}`);
}
