import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { choose_root } from './bridge/query';
import { MainWindow } from './main/MainWindow';
import './styles.css';

// The page's query chooses the window's root; the compose and settings
// windows arrive with their own areas.
function Root() {
  const choice = choose_root(window.location.search);
  if (choice.kind === 'compose') return <main className="first-screen">Compose {choice.id}</main>;
  if (choice.kind === 'settings') return <main className="first-screen">Settings: {choice.tab}</main>;
  return <MainWindow />;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
