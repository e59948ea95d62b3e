// The sample page: shows its note parameter and a note fetched from the API.

import { apiRequest } from '../../shared/http';
import { useLoad } from '../../shared/load';
import { apiUrl, jsonHeaders } from '../../shared/session';
import type { PageProps } from '../../platform';
import type { SampleParams } from './index';

export const SAMPLE_NOTE_ID = 1;

export default function SamplePage({ params }: PageProps<SampleParams>) {
  const note = useLoad(
    () =>
      apiRequest<{ text?: string }>(
        apiUrl(`/api/v1/sample/notes/${SAMPLE_NOTE_ID}`),
        { headers: jsonHeaders() },
        '读取样例失败',
      ).then((r) => r?.text ?? ''),
    [],
    '',
  );
  const remote = note.failed ? (note.error instanceof Error ? note.error.message : '读取样例失败') : note.data;

  return (
    <section className="card">
      <h2>样例</h2>
      <p data-testid="sample-note">{params.note ?? ''}</p>
      <p data-testid="sample-remote">{remote}</p>
    </section>
  );
}
