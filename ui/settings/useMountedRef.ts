import { useEffect, useRef, type MutableRefObject } from 'react';

/** True while the component is shown: an answer arriving after it went must not set its state. */
export function useMountedRef(): MutableRefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
