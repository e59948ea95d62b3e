// Catches a render error below it, logs it ("[ErrorBoundary] caught:" with the component stack, so
// it reaches the log collector) and shows the fallback, or a panel with "重试" that renders the
// subtree again.
//
//   <ErrorBoundary><PageRoot /></ErrorBoundary>
//   <ErrorBoundary fallback={<p>加载失败</p>}>…</ErrorBoundary>

import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  children?: ReactNode;
  fallback?: ReactNode;
}
interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary] caught:', error, info.componentStack ?? '');
  }

  private readonly retry = () => this.setState({ error: null, failed: false });

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    return (
      <div
        role="alert"
        style={{
          height: '100%',
          minHeight: '100vh',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'center',
          gap: 12,
          background: '#1a0a15',
          color: 'var(--text-primary)',
          padding: 24,
          textAlign: 'center',
        }}
      >
        <h2 style={{ fontSize: 20 }}>出了点问题</h2>
        <p style={{ color: 'var(--text-secondary)', fontSize: 13, maxWidth: 520, wordBreak: 'break-word' }}>
          {messageOf(this.state.error)}
        </p>
        <button
          type="button"
          onClick={this.retry}
          style={{
            padding: '8px 22px',
            borderRadius: 'var(--radius-sm)',
            border: 'none',
            background: 'var(--accent-primary)',
            color: '#fff',
          }}
        >
          重试
        </button>
      </div>
    );
  }
}
