import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { button, cleanup, click, flush, key, render } from '../../test-util/render';
import { TextPrompt } from '../list';
import { ConfirmDialog } from './ConfirmDialog';
import { isEnterSubmit } from './dialog';

afterEach(cleanup);

function Opener({ description, onCancel = () => {} }: { description?: string; onCancel?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        删除
      </button>
      <ConfirmDialog
        open={open}
        title="删除这个来源？"
        description={description}
        tone="danger"
        onConfirm={() => setOpen(false)}
        onCancel={() => {
          onCancel();
          setOpen(false);
        }}
      />
    </>
  );
}

describe('ConfirmDialog', () => {
  it('is a labelled modal that focuses cancel, and gives the focus back to its opener', async () => {
    const r = await render(<Opener description="删除后无法恢复" />);
    const opener = button(r.container, '删除')!;
    opener.focus();
    await click(opener);
    const dialog = r.container.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.getAttribute('aria-labelledby')).toBe('confirm-dialog-title');
    expect(dialog.getAttribute('aria-describedby')).toBe('confirm-dialog-description');
    expect(document.getElementById('confirm-dialog-title')!.textContent).toBe('删除这个来源？');
    expect(document.activeElement).toBe(button(r.container, '取消'));
    expect(button(r.container, '确定')!.className).toContain('ui-btn-danger');
    await click(button(r.container, '确定'));
    expect(r.container.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('has no description reference without a description', async () => {
    const r = await render(<ConfirmDialog open title="退出？" onConfirm={() => {}} onCancel={() => {}} />);
    expect(r.container.querySelector('[role="dialog"]')!.hasAttribute('aria-describedby')).toBe(false);
    expect(button(r.container, '确定')!.className).toContain('ui-btn-primary');
  });

  it('cancels on Escape (default prevented) and on the mask, not on clicks inside the box', async () => {
    const onCancel = vi.fn();
    const r = await render(<ConfirmDialog open title="退出？" onConfirm={() => {}} onCancel={onCancel} />);
    await click(r.container.querySelector('.ui-dialog-title'));
    expect(onCancel).not.toHaveBeenCalled();
    const e = await key(document.activeElement!, 'Escape');
    expect(e.defaultPrevented).toBe(true);
    expect(onCancel).toHaveBeenCalledTimes(1);
    await click(r.container.querySelector('[data-testid="confirm-mask"]'));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('of two stacked dialogs only the innermost answers Escape', async () => {
    const outer = vi.fn();
    const inner = vi.fn();
    await render(
      <>
        <ConfirmDialog open title="外层" onConfirm={() => {}} onCancel={outer} />
        <TextPrompt open title="内层" onConfirm={() => {}} onCancel={inner} />
      </>,
    );
    await key(document.activeElement!, 'Escape');
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 1]);
  });

  it('keeps Tab inside the dialog', async () => {
    const r = await render(<ConfirmDialog open title="退出？" onConfirm={() => {}} onCancel={() => {}} />);
    button(r.container, '确定')!.focus();
    const e = await key(document.activeElement!, 'Tab');
    expect(e.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(button(r.container, '取消'));
  });
});

describe('TextPrompt', () => {
  it('confirms an empty text as "" when not required', async () => {
    const onConfirm = vi.fn();
    const r = await render(<TextPrompt open title="备注" required={false} onConfirm={onConfirm} onCancel={() => {}} />);
    await click(button(r.container, '确定'));
    expect(onConfirm).toHaveBeenCalledWith('');
  });

  it('starts from the initial value, trims it, and refuses an empty required text', async () => {
    const onConfirm = vi.fn();
    const r = await render(
      <TextPrompt open title="频道名" initialValue="  老地方 " onConfirm={onConfirm} onCancel={() => {}} />,
    );
    const input = r.container.querySelector('input')!;
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe('  老地方 ');
    await flush();
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, input.value.length]);
    await click(button(r.container, '确定'));
    expect(onConfirm).toHaveBeenLastCalledWith('老地方');

    const empty = await render(
      <TextPrompt open title="频道名" initialValue="   " onConfirm={onConfirm} onCancel={() => {}} />,
    );
    expect(button(empty.container, '确定')!.disabled).toBe(true);
  });

  it('submits on Enter but not while an IME composition is running', async () => {
    const onConfirm = vi.fn();
    const r = await render(
      <TextPrompt open title="频道名" initialValue="开黑" onConfirm={onConfirm} onCancel={() => {}} />,
    );
    const input = r.container.querySelector('input')!;
    await key(input, 'Enter', { isComposing: true });
    await key(input, 'Enter', { keyCode: 229 });
    expect(onConfirm).not.toHaveBeenCalled();
    await key(input, 'Enter');
    expect(onConfirm).toHaveBeenCalledWith('开黑');
  });

  it('Escape cancels', async () => {
    const onCancel = vi.fn();
    await render(<TextPrompt open title="频道名" onConfirm={() => {}} onCancel={onCancel} />);
    await key(document.activeElement!, 'Escape');
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe('isEnterSubmit', () => {
  it.each([
    [{ key: 'Enter' }, true],
    [{ key: 'Enter', shiftKey: true }, false],
    [{ key: 'Enter', isComposing: true }, false],
    [{ key: 'a' }, false],
  ])('%j → %s', (init, expected) => {
    expect(isEnterSubmit(new KeyboardEvent('keydown', init))).toBe(expected);
  });
});
