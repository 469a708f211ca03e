// The first findings of a security verdict, worst first as the scan sorted
// them, with a count of the rest.

import { useT } from '../../i18n';
import type { SecurityVerdict } from '../../api';
import { findingRows } from './findingRows';

export function FindingsList({ verdict }: { verdict: Pick<SecurityVerdict, 'items' | 'findings'> }) {
  const t = useT();
  const { rows, more } = findingRows(verdict);
  if (rows.length === 0) return null;
  return (
    <ul className="findings" data-testid="findings">
      {rows.map((row, index) => (
        <li key={index} className="findings__row">
          <span className="findings__severity" style={{ color: row.colour }}>
            {row.severity}
          </span>
          <span className="findings__package">{row.subject}</span>
          <span className="findings__detail" title={row.detail}>
            {row.detail}
          </span>
        </li>
      ))}
      {more > 0 && <li className="findings__more">{t('approval.moreFindings', { count: more })}</li>}
    </ul>
  );
}
