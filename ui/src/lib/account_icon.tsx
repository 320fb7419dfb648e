// The picture of an account's kind, used by the account list, the add
// buttons, the signature defaults and the contact grants alike.
import type { AccountKind } from '../bridge';

export function AccountKindIcon({ kind, size = 20 }: { kind: AccountKind | string; size?: number }) {
  const box = { width: size, height: size, viewBox: '0 0 24 24', 'aria-hidden': true, focusable: false } as const;
  switch (kind) {
    case 'icloud':
      return (
        <svg {...box} className="kind-icon icloud">
          <defs>
            <linearGradient id="qv-icloud" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor="#5fc2ff" />
              <stop offset="1" stopColor="#1677f2" />
            </linearGradient>
          </defs>
          <path fill="url(#qv-icloud)" d="M7 19a5 5 0 0 1-.6-9.96A6.5 6.5 0 0 1 18.7 9.5 4.75 4.75 0 0 1 18 19z" />
        </svg>
      );
    case 'gmail':
      return (
        <svg {...box} className="kind-icon gmail">
          <path fill="#4285F4" d="M2 7.5V18a1.5 1.5 0 0 0 1.5 1.5H6v-8.2z" />
          <path fill="#34A853" d="M18 19.5h2.5A1.5 1.5 0 0 0 22 18V7.5l-4 3.8z" />
          <path fill="#C5221F" d="M2 7.5 6 11.3V6L4.4 4.8A1.5 1.5 0 0 0 2 6z" />
          <path fill="#FBBC04" d="M22 7.5 18 11.3V6l1.6-1.2A1.5 1.5 0 0 1 22 6z" />
          <path fill="#EA4335" d="M6 11.3V6l6 4.5L18 6v5.3l-6 4.5z" />
        </svg>
      );
    case 'microsoft':
      return (
        <svg {...box} className="kind-icon microsoft">
          <rect x="2.5" y="2.5" width="9" height="9" fill="#F25022" />
          <rect x="12.5" y="2.5" width="9" height="9" fill="#7FBA00" />
          <rect x="2.5" y="12.5" width="9" height="9" fill="#00A4EF" />
          <rect x="12.5" y="12.5" width="9" height="9" fill="#FFB900" />
        </svg>
      );
    case 'imap':
      return (
        <svg {...box} className="kind-icon imap" fill="none" stroke="var(--accent-text)" strokeWidth={1.6} strokeLinecap="round">
          <rect x="3" y="4" width="18" height="7" rx="2" />
          <rect x="3" y="13" width="18" height="7" rx="2" />
          <circle cx="7" cy="7.5" r="0.6" />
          <circle cx="7" cy="16.5" r="0.6" />
          <path d="M11 7.5h6M11 16.5h6" />
        </svg>
      );
    default:
      return null;
  }
}
