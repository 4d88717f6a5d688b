import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MotionConfig } from 'motion/react';
import './styles/index.css';
import { App } from './App';
import { watchWindowAway } from './lib/windowAway';

watchWindowAway();

// Users who ask for reduced motion get the animation library's fades without movement.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MotionConfig reducedMotion="user">
      <App />
    </MotionConfig>
  </StrictMode>,
);
