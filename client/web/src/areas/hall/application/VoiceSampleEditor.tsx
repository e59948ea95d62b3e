// Voice samples of the partner profile: one per game, six in all, 5 MiB each; uploaded at once
// and played one at a time.

import { useEffect, useRef, useState } from 'react';
import { readFileAsDataUrl } from '../../../shared/list';
import { apiOrigin } from '../../../shared/session';
import { resolveUrl } from '../../../shared/format';
import { marketApi } from '../../market';
import { sampleExt, sampleRefusal, uploadHint, type SamplesByGame } from './rules';

export interface VoiceSampleEditorProps {
  games: string[];
  initialByGame: SamplesByGame;
  onSamplesChange(s: SamplesByGame): void;
  setErr(text: string | null): void;
}

export function VoiceSampleEditor({ games, initialByGame, onSamplesChange, setErr }: VoiceSampleEditorProps) {
  const [game, setGame] = useState<string | null>(games[0] ?? null);
  const [samples, setSamples] = useState<SamplesByGame>(() =>
    Object.fromEntries(Object.entries(initialByGame).filter(([, l]) => l.length)),
  );
  const [playing, setPlaying] = useState<string | null>(null);
  const local = useRef(new Map<string, string>());
  const audio = useRef<HTMLAudioElement | null>(null);
  const alive = useRef(true);
  const file = useRef<HTMLInputElement>(null);
  useEffect(
    () => () => {
      alive.current = false;
      audio.current?.pause();
    },
    [],
  );
  const change = (next: SamplesByGame) => {
    setSamples(next);
    onSamplesChange(next);
  };
  const stop = () => {
    audio.current?.pause();
    audio.current = null;
    setPlaying(null);
  };
  const play = (url: string) => {
    if (playing === url) return stop();
    stop();
    const a = new Audio(local.current.get(url) ?? resolveUrl(url, apiOrigin()) ?? url);
    audio.current = a;
    setPlaying(url);
    const failed = () => {
      if (audio.current !== a) return;
      stop();
      setErr('音频无法播放，请检查网络后重试');
    };
    a.addEventListener('error', failed);
    a.addEventListener('ended', () => audio.current === a && stop());
    a.play()?.catch(failed);
  };
  const remove = (g: string, url: string) => {
    if (playing === url) stop();
    const next = { ...samples, [g]: (samples[g] ?? []).filter((u) => u !== url) };
    if (next[g]!.length === 0) delete next[g];
    if (!Object.values(next).some((l) => l.includes(url))) local.current.delete(url);
    change(next);
  };
  const picked = async (f: File | undefined) => {
    if (!f) return;
    const refusal = sampleRefusal(samples, game, f.size);
    if (refusal) return setErr(refusal);
    const g = game!;
    setErr(null);
    try {
      const data = await readFileAsDataUrl(f, '读取音频失败');
      const url = await marketApi.uploadVoiceSample(data, sampleExt(f.name, f.type));
      if (!alive.current) return;
      local.current.set(url, data);
      setSamples((s) => {
        if ((s[g] ?? []).length) return s;
        const next = { ...s, [g]: [url] };
        onSamplesChange(next);
        return next;
      });
    } catch (e) {
      if (alive.current) setErr(e instanceof Error && e.message ? e.message : '音频上传失败');
    }
  };
  const hint = uploadHint(samples, game);
  const order = [...(game && samples[game] ? [game] : []), ...Object.keys(samples).filter((g) => g !== game)];
  return (
    <div className="ex-field" data-testid="voice-samples">
      试音
      <div className="app-games">
        {games.map((g) => (
          <button
            key={g}
            type="button"
            className={g === game ? 'hall-tab active' : 'hall-tab'}
            onClick={() => setGame(g)}
          >
            {g}
          </button>
        ))}
      </div>
      <div className="app-samples">
        {order.flatMap((g) =>
          (samples[g] ?? []).map((url) => (
            <span className="ex-chip" key={`${g}-${url}`} data-sample={g}>
              <button
                type="button"
                className="hall-btn"
                aria-label={playing === url ? '暂停试音' : '播放试音'}
                onClick={() => play(url)}
              >
                {playing === url ? '❚❚' : '▶'}
              </button>
              {g}
              <button type="button" className="hall-btn" aria-label={`删除 ${g} 试音`} onClick={() => remove(g, url)}>
                ✕
              </button>
            </span>
          )),
        )}
      </div>
      {hint ? (
        <small className="ex-muted" data-testid="sample-hint">
          {hint}
        </small>
      ) : (
        <>
          <button type="button" className="hall-btn" onClick={() => file.current?.click()}>
            上传试音
          </button>
        </>
      )}
      <input
        ref={file}
        type="file"
        accept="audio/*"
        hidden
        data-testid="sample-file"
        onChange={(e) => {
          const f = e.target.files?.[0];
          e.target.value = '';
          void picked(f);
        }}
      />
    </div>
  );
}
